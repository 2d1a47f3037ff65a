// SPDX-License-Identifier: MIT
/* qm3816sim.sys: a WDM driver that serves \\.\QM3816 with the simulated card. It creates
   \Device\QM3816 and the symbolic link \DosDevices\QM3816, gives every open a card of its own
   (FileObject->FsContext) and hands each control request to it: buffered requests through the
   system buffer, direct ones (the block reads) through the caller's locked pages. */
#include "kernel_host.h"

static const WCHAR kDeviceName[] = L"\\Device\\QM3816";
static const WCHAR kLinkName[] = L"\\DosDevices\\QM3816";

/* Requests in progress, which the unload waits for. Windows unloads a driver only when its
   device has no handle and no request left; Wine stops it from another thread than the one
   that serves requests, even while one is being served (whose card the unload would free, in
   code it would unmap). */
static IO_REMOVE_LOCK g_requests;

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static NTSTATUS on_create(PIO_STACK_LOCATION stack, PIRP irp) {
  qm_session* session = NULL;
  NTSTATUS status;
  status = qm_session_open(&session);
  if (NT_SUCCESS(status)) stack->FileObject->FsContext = session;
  return complete(irp, status, 0);
}

/* The card goes with the file object (close), once no request on it is in progress any more:
   at the caller's last handle (cleanup), another thread of the caller may still be inside a
   request on it. */
static NTSTATUS on_close(PIO_STACK_LOCATION stack, PIRP irp) {
  if (stack->FileObject->FsContext != NULL) {
    qm_session_close((qm_session*)stack->FileObject->FsContext);
    stack->FileObject->FsContext = NULL;
  }
  return complete(irp, STATUS_SUCCESS, 0);
}

/* A request on a handle without a card. Windows fails the open when the create fails, so
   there is no such handle; Wine hands one out all the same. Each request fails, and the
   error fetch answers ERR_DEVICE_NOT_OPEN, so that the library reports the code it reports
   on Windows (there at load, here at the first request). */
static NTSTATUS refuse_without_card(PIRP irp, ULONG code, ULONG out_size) {
  UCHAR* out = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
  if (code != QM_IOCTL_GET_LAST_ERROR || out == NULL || out_size < 4) {
    return complete(irp, STATUS_INVALID_DEVICE_STATE, 0);
  }
  out[0] = QM_ERR_DEVICE_NOT_OPEN;
  out[1] = out[2] = out[3] = 0;
  return complete(irp, STATUS_SUCCESS, 4);
}

static NTSTATUS on_control(PIO_STACK_LOCATION stack, PIRP irp) {
  qm_session* session = (qm_session*)stack->FileObject->FsContext;
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG in_size = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG out_size = stack->Parameters.DeviceIoControl.OutputBufferLength;
  void* in = irp->AssociatedIrp.SystemBuffer;
  void* out = irp->AssociatedIrp.SystemBuffer;
  ULONG_PTR written = 0;
  NTSTATUS status;
  if (session == NULL) return refuse_without_card(irp, code, out_size);
  switch (METHOD_FROM_CTL_CODE(code)) {
    case METHOD_BUFFERED:
      break;
    case METHOD_OUT_DIRECT:
    case METHOD_IN_DIRECT:
      out = NULL;
      if (out_size > 0) {
        if (irp->MdlAddress == NULL) return complete(irp, STATUS_INVALID_PARAMETER, 0);
        out = MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
        if (out == NULL) return complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
      }
      break;
    default:
      /* The card's codes are all buffered or direct; neither buffer can be trusted here. */
      in = NULL;
      out = NULL;
      in_size = 0;
      out_size = 0;
      break;
  }
  if (in == NULL) in_size = 0;
  /* A 32-bit process on 64-bit Windows (IoIs32bitProcess) sends the same bytes as a 64-bit
     one: every request's layout is fixed in size with no pointer or pointer-sized field
     (src/protocol/layouts.h), and the start request's event handle is 32 bits for both,
     widened in kernel_session.c. So no request is converted for it. */
  status =
      qm_session_control(session, code, in, in_size, out, out_size, irp->RequestorMode, &written);
  return complete(irp, status, written);
}

/* Every request: refused once the unload has begun. */
static NTSTATUS NTAPI on_request(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = IoAcquireRemoveLock(&g_requests, irp);
  (void)device;
  if (!NT_SUCCESS(status)) return complete(irp, status, 0);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      status = on_create(stack, irp);
      break;
    case IRP_MJ_DEVICE_CONTROL:
      status = on_control(stack, irp);
      break;
    case IRP_MJ_CLOSE:
      status = on_close(stack, irp);
      break;
    default: /* cleanup */
      status = complete(irp, STATUS_SUCCESS, 0);
      break;
  }
  IoReleaseRemoveLock(&g_requests, irp); /* irp is only the tag here: it may be gone */
  return status;
}

static void NTAPI on_unload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, kLinkName);
  IoDeleteSymbolicLink(&link);
  /* The wait needs a hold of its own to give back. */
  if (NT_SUCCESS(IoAcquireRemoveLock(&g_requests, driver))) {
    IoReleaseRemoveLockAndWait(&g_requests, driver);
  }
  qm_close_all_sessions();
  if (driver->DeviceObject != NULL) IoDeleteDevice(driver->DeviceObject);
  qm_record_outstanding();
  qm_forget_service_key();
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING service_key) {
  UNICODE_STRING name;
  UNICODE_STRING link;
  PDEVICE_OBJECT device = NULL;
  NTSTATUS status = qm_keep_service_key(service_key);
  if (!NT_SUCCESS(status)) return status;
  qm_probe_kernel();
  IoInitializeRemoveLock(&g_requests, 0x6D51 /* "Qm" */, 0, 0);
  RtlInitUnicodeString(&name, kDeviceName);
  RtlInitUnicodeString(&link, kLinkName);
  status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    qm_forget_service_key();
    return status;
  }
  device->Flags |= DO_BUFFERED_IO;
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    qm_forget_service_key();
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = on_request;
  driver->MajorFunction[IRP_MJ_CLEANUP] = on_request;
  driver->MajorFunction[IRP_MJ_CLOSE] = on_request;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = on_request;
  driver->DriverUnload = on_unload;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}
