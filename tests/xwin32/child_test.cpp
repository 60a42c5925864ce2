// The child process registry, with a small child program of the tests' own.
#include <string>

#include "tests/xwin32/xtest.h"

namespace {

// A started child: its id and its process handle.
struct Child {
  // Both fields keep these values when the process could not be started, so tests check the handle
  // first.
  int pid = 0;
  HANDLE handle = nullptr;
};

// Starts xwin32_child.exe (beside this test program) with the given arguments.
Child start_child(const std::wstring& args) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring exe(path, n);
  // Cuts the path after its last separator. Without one, npos + 1 wraps to 0 and the bare file
  // name is left.
  exe.erase(exe.find_last_of(L"\\/") + 1);
  exe += L"xwin32_child.exe";
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  Child c;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return c;
  // Only the process handle is needed; it passes to the caller.
  CloseHandle(pi.hThread);
  c.pid = int(pi.dwProcessId);
  c.handle = pi.hProcess;
  return c;
}

}  // namespace

TEST(Child, ReapsAnEndedChildWithTheLowByteOfItsCode) {
  Child c = start_child(L"exit 300");
  ASSERT_NE(c.handle, nullptr);
  EXPECT_EQ(bk_win32_register_child(c.pid, c.handle), 0);
  // Waits on the handle first, since asking about a child that is still running would give 0.
  ASSERT_EQ(WaitForSingleObject(c.handle, 10000), WAIT_OBJECT_0);
  int status = -7;
  EXPECT_EQ(bk_win32_child_exited(c.pid, &status), c.pid);
  // 300 is 256 + 44, and only the low byte is reported.
  EXPECT_EQ(status, 44) << "300 & 0xFF";
  EXPECT_EQ(bk_win32_child_exited(c.pid, &status), -1) << "reaped: no longer registered";
  EXPECT_EQ(bk_win32_child_exited(c.pid, nullptr), -1);
}

TEST(Child, KillOfAnIdThatIsNoProcessFails) {
  const int kNoSuchProcess = 0x7FFFFFF8;  // far beyond any process id handed out
  SetLastError(0);
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(kNoSuchProcess));
  EXPECT_EQ(h, nullptr);
  // This error means that there is no such process, as opposed to one that may not be opened.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  if (h) CloseHandle(h);
  EXPECT_EQ(bk_win32_kill_child(kNoSuchProcess), -1);
  EXPECT_EQ(bk_win32_child_exited(kNoSuchProcess, nullptr), -1);
}

TEST(Child, KillsARegisteredChildAndReapsItWithStatus1) {
  Child c = start_child(L"sleep");
  ASSERT_NE(c.handle, nullptr);
  bk_win32_register_child(c.pid, c.handle);
  int status = -7;
  // The three answers differ: 0 while running, the id once when reaped, -1 when not registered.
  EXPECT_EQ(bk_win32_child_exited(c.pid, &status), 0) << "still running";
  EXPECT_EQ(status, -7) << "untouched while running";
  EXPECT_EQ(bk_win32_kill_child(c.pid), 0);
  ASSERT_EQ(WaitForSingleObject(c.handle, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(bk_win32_child_exited(c.pid, &status), c.pid);
  // The kill ends the child with exit code 1, which arrives as its status.
  EXPECT_EQ(status, 1);
}

TEST(Child, KillsAnUnregisteredProcessById) {
  Child c = start_child(L"sleep");
  ASSERT_NE(c.handle, nullptr);
  EXPECT_EQ(bk_win32_kill_child(c.pid), 0);
  ASSERT_EQ(WaitForSingleObject(c.handle, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  // The open handle keeps the exit code readable after the process has ended.
  GetExitCodeProcess(c.handle, &code);
  EXPECT_EQ(code, 1u);
  // This handle was never registered, so the test closes it itself.
  CloseHandle(c.handle);
  EXPECT_EQ(bk_win32_child_exited(c.pid, nullptr), -1) << "never registered";
}

TEST(Child, RegisteringAgainKeepsOnlyTheSecondHandle) {
  Child first = start_child(L"sleep");
  Child second = start_child(L"exit 7");
  ASSERT_NE(first.handle, nullptr);
  ASSERT_NE(second.handle, nullptr);
  ASSERT_EQ(WaitForSingleObject(second.handle, 10000), WAIT_OBJECT_0);
  // Both handles go in under the first child's id. That child is still asleep, so if its handle
  // had been kept the answer would be 0; the status 7 can only come from the second.
  const int kId = first.pid;
  bk_win32_register_child(kId, first.handle);
  bk_win32_register_child(kId, second.handle);
  int status = 0;
  EXPECT_EQ(bk_win32_child_exited(kId, &status), kId) << "the ended second child answers";
  EXPECT_EQ(status, 7);
  // The first handle was left to us.
  TerminateProcess(first.handle, 0);
  CloseHandle(first.handle);
}
