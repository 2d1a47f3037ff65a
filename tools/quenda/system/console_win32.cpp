// The console of quenda.exe: the tool prints UTF-8 (the card's property text is GBK, turned
// into UTF-8 for printing), so the console's output code page is set to UTF-8 for the run
// and given back at the end; and the progress line's cursor sequences are switched on. A
// console that refuses (an old Windows, or output that is not a console) keeps its settings:
// what is printed is the same bytes.
#include <windows.h>

#include <initializer_list>

namespace quenda_tool {
namespace {

class ConsoleSettings {
 public:
  ConsoleSettings() : previous_code_page_(GetConsoleOutputCP()) {
    if (previous_code_page_ != 0) SetConsoleOutputCP(CP_UTF8);
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE handle = GetStdHandle(which);
      DWORD mode = 0;
      if (handle != nullptr && GetConsoleMode(handle, &mode)) {
        SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      }
    }
  }
  ~ConsoleSettings() {
    if (previous_code_page_ != 0) SetConsoleOutputCP(previous_code_page_);
  }
  ConsoleSettings(const ConsoleSettings&) = delete;
  ConsoleSettings& operator=(const ConsoleSettings&) = delete;

 private:
  UINT previous_code_page_;
};

// Set up before main runs, given back after it returned.
ConsoleSettings g_console;

}  // namespace
}  // namespace quenda_tool
