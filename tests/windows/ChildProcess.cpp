// Starting a child process with a chosen command line and environment, and reading its output.

#include "tests/windows/ChildProcess.h"

#include <vector>

#include "platform/windows/Win32.h"

namespace WindowsTests {

// GetModuleFileNameW with a null module gives the running executable's path, read into a
// 32768-unit buffer. The path is cut after its last slash or backslash, so children are found
// beside the test executable. With no separator, find_last_of gives npos, npos + 1 wraps to 0, and
// the result is empty.
std::wstring OwnFolder() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

namespace {

// Compares the entry against the variable's name with its '=' included, so "PATH=" does not match
// "PATHEXT=". The match ignores case, as environment names do on Windows.
bool SameName(const std::wstring& entry, const std::wstring& variable) {
  std::size_t end = variable.find(L'=');
  return _wcsnicmp(entry.c_str(), variable.c_str(), end + 1) == 0;
}

// The parent's environment with the given variables set.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& variables) {
  std::vector<std::wstring> entries;
  wchar_t* strings = GetEnvironmentStringsW();
  // Each entry in the block ends in its own NUL, and an empty entry ends the block.
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    bool replaced = false;
    // Drops any inherited entry whose name one of the given variables sets, so the appended values
    // below are the only ones.
    for (const std::wstring& variable : variables) replaced = replaced || SameName(entry, variable);
    if (!replaced) entries.emplace_back(entry);
  }
  // The entries are already copied into std::wstring, so the system's block can be freed before
  // the new block is built.
  FreeEnvironmentStringsW(strings);
  entries.insert(entries.end(), variables.begin(), variables.end());

  std::vector<wchar_t> block;
  for (const std::wstring& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  // A second NUL after the last entry ends the block, as CreateProcessW expects.
  block.push_back(L'\0');
  return block;
}

}  // namespace

ChildResult RunChild(const std::wstring& program, const std::u16string& commandLine,
                     const std::vector<std::wstring>& variables) {
  ChildResult result;
  // Both pipe ends start inheritable, then the read end is made non-inheritable so only the write
  // end reaches the child as its standard output.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

  std::wstring path = OwnFolder() + program;
  // CreateProcessW may write into the command-line buffer, so it gets a writable NUL-terminated
  // copy, one char16_t per wchar_t.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  std::vector<wchar_t> environment = EnvironmentWith(variables);

  PROCESS_INFORMATION process{};
  // Handle inheritance must be on for the child to get writeEnd, and CREATE_UNICODE_ENVIRONMENT
  // tells the system the block is in wide characters.
  result.Started =
      CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.data(), nullptr, &startup,
                     &process) != 0;
  // The parent's copy of the write end is closed before reading. Otherwise the pipe keeps a writer
  // open and ReadFile never reports its end after the child exits.
  CloseHandle(writeEnd);
  if (result.Started) {
    char buffer[4096];
    DWORD got = 0;
    // Reads until ReadFile fails, as it does once every writer has closed, or returns zero bytes.
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
      result.Output.append(buffer, got);
    // Waits for the child to exit so GetExitCodeProcess gives its real code, not the still-running
    // status.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.ExitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return result;
}

}  // namespace WindowsTests
