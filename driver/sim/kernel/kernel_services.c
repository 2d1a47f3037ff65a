// SPDX-License-Identifier: MIT
/* The kernel services the card's host needs: counted pool memory, the service key's
   "Parameters" value, and the trace file. All run at PASSIVE_LEVEL. */
#include "kernel_host.h"

#define QM_POOL_TAG 0x36314D51 /* 'QM16' */

static volatile LONG g_outstanding;
static UNICODE_STRING g_service_key;
static int g_user_process_host;
static POBJECT_TYPE g_event_type;

static PVOID kernel_routine(const WCHAR* name) {
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  return MmGetSystemRoutineAddress(&text);
}

void qm_probe_kernel(void) {
  /* Wine's kernel, which hosts drivers in a user process, exports its main loop. */
  g_user_process_host = kernel_routine(L"wine_ntoskrnl_main_loop") != NULL;
  POBJECT_TYPE* event_type = (POBJECT_TYPE*)kernel_routine(L"ExEventObjectType");
  g_event_type = event_type != NULL ? *event_type : NULL;
}

#if defined(__i386__)
void qm_fp_enter(qm_fp_state* state) {
  state->saved =
      g_user_process_host ? STATUS_NOT_SUPPORTED : KeSaveFloatingPointState(&state->save);
}

void qm_fp_leave(qm_fp_state* state) {
  if (NT_SUCCESS(state->saved)) KeRestoreFloatingPointState(&state->save);
}
#else
/* x86-64: floating point is SSE, whose state the kernel keeps for every thread. */
void qm_fp_enter(qm_fp_state* state) {
  (void)state;
}

void qm_fp_leave(qm_fp_state* state) {
  (void)state;
}
#endif

POBJECT_TYPE qm_event_object_type(void) {
  return g_event_type;
}

void* qm_allocate(SIZE_T bytes) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, bytes, QM_POOL_TAG);
  if (memory != NULL) InterlockedIncrement(&g_outstanding);
  return memory;
}

void qm_release(void* memory) {
  if (memory == NULL) return;
  ExFreePoolWithTag(memory, QM_POOL_TAG);
  InterlockedDecrement(&g_outstanding);
}

LONG qm_outstanding_allocations(void) {
  return g_outstanding;
}

NTSTATUS qm_keep_service_key(PCUNICODE_STRING path) {
  g_service_key.Buffer = (PWCH)qm_allocate(path->Length + sizeof(WCHAR));
  if (g_service_key.Buffer == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  RtlCopyMemory(g_service_key.Buffer, path->Buffer, path->Length);
  g_service_key.Buffer[path->Length / sizeof(WCHAR)] = 0;
  g_service_key.Length = path->Length;
  g_service_key.MaximumLength = (USHORT)(path->Length + sizeof(WCHAR));
  return STATUS_SUCCESS;
}

void qm_forget_service_key(void) {
  qm_release(g_service_key.Buffer);
  g_service_key.Buffer = NULL;
  g_service_key.Length = g_service_key.MaximumLength = 0;
}

static HANDLE open_service_key(ACCESS_MASK access) {
  OBJECT_ATTRIBUTES attributes;
  HANDLE key = NULL;
  InitializeObjectAttributes(&attributes, &g_service_key, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                             NULL, NULL);
  if (!NT_SUCCESS(ZwOpenKey(&key, access, &attributes))) return NULL;
  return key;
}

NTSTATUS qm_read_settings(char** settings) {
  enum { kMaxSettingsBytes = QM_MAX_SETTINGS_CHARACTERS * sizeof(WCHAR) };
  UNICODE_STRING name;
  ULONG size = 0;
  ULONG i;
  NTSTATUS status;
  char* text;
  HANDLE key = open_service_key(KEY_QUERY_VALUE);
  PKEY_VALUE_PARTIAL_INFORMATION value =
      (PKEY_VALUE_PARTIAL_INFORMATION)qm_allocate(sizeof *value + kMaxSettingsBytes);
  *settings = NULL;
  text = (char*)qm_allocate(QM_MAX_SETTINGS_CHARACTERS + 1);
  if (value == NULL || text == NULL) {
    qm_release(value);
    qm_release(text);
    if (key != NULL) ZwClose(key);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  text[0] = 0;
  RtlInitUnicodeString(&name, L"Parameters");
  status = key == NULL ? STATUS_OBJECT_NAME_NOT_FOUND
                       : ZwQueryValueKey(key, &name, KeyValuePartialInformation, value,
                                         sizeof *value + kMaxSettingsBytes, &size);
  if (key != NULL) ZwClose(key);
  if (status == STATUS_BUFFER_TOO_SMALL) status = STATUS_BUFFER_OVERFLOW;
  if (NT_SUCCESS(status) && (value->Type == REG_SZ || value->Type == REG_EXPAND_SZ)) {
    const WCHAR* wide = (const WCHAR*)value->Data;
    const ULONG count = value->DataLength / sizeof(WCHAR);
    /* The settings are ASCII; anything else becomes '?', which no key accepts. */
    for (i = 0; i < count && i < QM_MAX_SETTINGS_CHARACTERS && wide[i] != 0; ++i) {
      text[i] = wide[i] < 0x80 ? (char)wide[i] : '?';
    }
    text[i] = 0;
    /* The buffer has room for one character more (Data starts before the end of the
       structure): a value of that length fits but is longer than the text. */
    if (i < count && wide[i] != 0) status = STATUS_BUFFER_OVERFLOW;
  }
  qm_release(value);
  /* A value too long to hold is not read in part: the card would run on other settings than
     those given. */
  if (status == STATUS_BUFFER_OVERFLOW) {
    qm_release(text);
    return STATUS_BUFFER_OVERFLOW;
  }
  *settings = text;
  return STATUS_SUCCESS;
}

void qm_record_outstanding(void) {
  UNICODE_STRING name;
  ULONG count = (ULONG)qm_outstanding_allocations();
  HANDLE key;
  /* The service key's own copy is still held here: it is not counted as a leak. */
  if (g_service_key.Buffer != NULL) --count;
  key = open_service_key(KEY_SET_VALUE);
  if (key == NULL) return;
  RtlInitUnicodeString(&name, L"OutstandingAllocations");
  ZwSetValueKey(key, &name, 0, REG_DWORD, &count, sizeof count);
  ZwClose(key);
}

HANDLE qm_open_trace(const char* path) {
  static const WCHAR kPrefix[] = L"\\??\\";
  const SIZE_T prefix = sizeof kPrefix / sizeof(WCHAR) - 1;
  SIZE_T length = 0;
  SIZE_T i;
  UNICODE_STRING name;
  OBJECT_ATTRIBUTES attributes;
  IO_STATUS_BLOCK io;
  HANDLE file = NULL;
  NTSTATUS status;
  int nt_form;
  while (path[length] != 0) ++length;
  if (length == 0 || length > 1024) return NULL;
  nt_form = path[0] == '\\';
  name.Buffer = (PWCH)qm_allocate((length + prefix + 1) * sizeof(WCHAR));
  if (name.Buffer == NULL) return NULL;
  if (!nt_form) RtlCopyMemory(name.Buffer, kPrefix, prefix * sizeof(WCHAR));
  for (i = 0; i < length; ++i)
    name.Buffer[(nt_form ? 0 : prefix) + i] = (WCHAR)(unsigned char)path[i];
  name.Length = (USHORT)((length + (nt_form ? 0 : prefix)) * sizeof(WCHAR));
  name.MaximumLength = name.Length;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL,
                             NULL);
  status =
      ZwCreateFile(&file, FILE_APPEND_DATA | FILE_WRITE_DATA | SYNCHRONIZE, &attributes, &io, NULL,
                   FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF,
                   FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, NULL, 0);
  qm_release(name.Buffer);
  return NT_SUCCESS(status) ? file : NULL;
}

void qm_write_trace(HANDLE file, const char* text, SIZE_T length) {
  IO_STATUS_BLOCK io;
  LARGE_INTEGER end;
  if (file == NULL || length == 0) return;
  /* Every write goes to the end of the file, as an append. */
  end.HighPart = -1;
  end.LowPart = FILE_WRITE_TO_END_OF_FILE;
  ZwWriteFile(file, NULL, NULL, NULL, &io, (PVOID)text, (ULONG)length, &end, NULL);
}

void qm_close_trace(HANDLE file) {
  if (file != NULL) ZwClose(file);
}
