// SPDX-License-Identifier: MIT
#include <windows.h>
// after windows.h, which they need
#include <sddl.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "scope/browser_launch.h"
#include "scope/redirect_page.h"
#include "scope/system_random.h"

namespace quenda_tool {
namespace {

struct LocalFreed {
  void operator()(void* memory) const { LocalFree(memory); }
};

// A security descriptor whose access list grants this user alone full access, inherited by
// what is made inside, and protected from what the parent folder grants others. Null with
// GetLastError() when the user cannot be told.
std::unique_ptr<void, LocalFreed> only_this_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  if (!got || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    return nullptr;
  }
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  return std::unique_ptr<void, LocalFreed>(descriptor);
}

// A page that sends the browser on to url, in a new folder of the user's temporary folder
// that only this user may open (the descriptor above), so that the token goes neither into
// the browser's command line, which every local user sees in the process list, nor to
// anyone else. Returns the page's path, or "" with GetLastError().
std::wstring write_redirect_page(const std::string& url) {
  const auto descriptor = only_this_user();
  if (!descriptor) return L"";
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return L"";
  std::uint8_t random[8];
  fill_from_system_random(random, sizeof random);
  std::wstring folder = std::wstring(temp) + L"quenda-scope-";
  for (std::uint8_t byte : random) {
    folder += L"0123456789abcdef"[byte >> 4];
    folder += L"0123456789abcdef"[byte & 15];
  }
  if (!CreateDirectoryW(folder.c_str(), &attributes)) return L"";
  const std::wstring path = folder + L"\\open.html";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  const std::string page = redirect_page(url);
  DWORD written = 0;
  const bool whole =
      WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &written, nullptr) &&
      written == page.size();
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return whole ? path : L"";
}

}  // namespace

bool open_in_browser(const std::string& url) {
  const std::wstring page = write_redirect_page(url);
  if (page.empty()) {
    std::fprintf(stderr,
                 "quenda: --open: cannot write the page that opens the URL (error %lu); open "
                 "the URL by hand\n",
                 static_cast<unsigned long>(GetLastError()));
    return false;
  }
  // ShellExecute hands the page to the program that opens .html files, the default browser;
  // values up to 32 are errors.
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    std::fprintf(stderr,
                 "quenda: --open: the default browser could not be started (ShellExecute "
                 "error %ld); open the URL by hand\n",
                 static_cast<long>(result));
    return false;
  }
  return true;
}

}  // namespace quenda_tool
