#pragma once
// A file's permissions as the tests read and set them: on POSIX its
// owner, group, permission bits and access list; on Windows the owner,
// the group and the DACL of its security descriptor. Each is read without
// opening the file's contents, so that a file another holds can be read.

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#endif

#include "support/user_files.h"

namespace testsupport {

#ifdef _WIN32

namespace detail {

// A directory opens only with FILE_FLAG_BACKUP_SEMANTICS.
inline HANDLE OpenForSecurity(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace detail

// The account that runs the test, as the SDDL names a SID.
inline std::string AccountSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  LPSTR text = nullptr;
  const bool known = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                     ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text);
  CloseHandle(token);
  const std::string sid = known ? text : "";
  LocalFree(text);
  return sid;
}

// Owner, group and DACL in the SDDL.
inline std::string PermissionsOf(const std::string& path) {
  constexpr SECURITY_INFORMATION Parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const HANDLE file = detail::OpenForSecurity(path, READ_CONTROL);
  if (file == INVALID_HANDLE_VALUE) return Missing;
  DWORD size = 0;
  GetKernelObjectSecurity(file, Parts, nullptr, 0, &size);
  std::vector<BYTE> descriptor(size);
  LPSTR text = nullptr;
  const bool read = size != 0 && GetKernelObjectSecurity(file, Parts, descriptor.data(), size, &size) &&
                    ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1, Parts,
                                                                          &text, nullptr);
  CloseHandle(file);
  const std::string permissions = read ? text : "<unreadable>";
  LocalFree(text);
  return permissions;
}

// Sets the DACL of the descriptor in the SDDL, in which "ME" stands for
// the account that runs the test.
inline bool SetDacl(const std::string& path, std::string sddl) {
  for (std::size_t at; (at = sddl.find(";ME)")) != std::string::npos;) sddl.replace(at + 1, 2, AccountSid());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  const HANDLE file = detail::OpenForSecurity(path, WRITE_DAC);
  const bool set = file != INVALID_HANDLE_VALUE && SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  LocalFree(descriptor);
  return set;
}

// The SIDs that the file's DACL gives some access to.
inline std::vector<std::string> GranteesOf(const std::string& path) {
  std::vector<std::string> grantees;
  const HANDLE file = detail::OpenForSecurity(path, READ_CONTROL);
  if (file == INVALID_HANDLE_VALUE) return grantees;
  DWORD size = 0;
  GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<BYTE> descriptor(size);
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (size != 0 && GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) &&
      GetSecurityDescriptorDacl(descriptor.data(), &present, &list, &defaulted) && present && list != nullptr) {
    for (DWORD index = 0; index < list->AceCount; ++index) {
      void* entry = nullptr;
      LPSTR sid = nullptr;
      if (!GetAce(list, index, &entry) || static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE)
        continue;
      if (ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &sid)) grantees.push_back(sid);
      LocalFree(sid);
    }
  }
  CloseHandle(file);
  return grantees;
}

// The account may do everything with the file but run it, everyone else
// read and write it.
inline bool GiveUncommonPermissions(const std::string& path) {
  return SetDacl(path, "D:P(A;;FRFWSDRCWDWO;;;ME)(A;;FRFW;;;WD)");
}

#else

// "uid gid mode" and getfacl's entries.
inline std::string PermissionsOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Missing;
  std::string text = std::to_string(status.st_uid) + " " + std::to_string(status.st_gid) + " " +
                     std::to_string(status.st_mode & 07777) + "\n";
  FILE* list = popen(("getfacl --absolute-names --omit-header --numeric '" + path + "' 2>&1").c_str(), "r");
  if (list == nullptr) return text + "<no getfacl>";
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, list) != nullptr) text += buffer;
  pclose(list);
  return text;
}

// Others may read, the group nothing.
inline bool GiveUncommonPermissions(const std::string& path) { return chmod(path.c_str(), 0604) == 0; }

// An account by number, its primary group first; no such user or group
// need exist. The tests run as root and become it in a child process.
struct TestAccount {
  uid_t user;
  std::vector<gid_t> groups;
};

// Runs the body in a child process as the account and gives its exit
// code: 255 where the child could not become it, -1 where it did not
// exit.
inline int RunAsAccount(const TestAccount& account, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const gid_t primary = account.groups.empty() ? account.user : account.groups.front();
    if (setgroups(account.groups.size(), account.groups.data()) != 0 || setresgid(primary, primary, primary) != 0 ||
        setresuid(account.user, account.user, account.user) != 0)
      _exit(255);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the kernel lets the account do to the file: bit n set where it
// grants the access n (R_OK, W_OK and X_OK combined), for n from 1 to 7.
inline int AccessOfAccount(const TestAccount& account, const std::string& path) {
  return RunAsAccount(account, [&] {
    int granted = 0;
    for (int wanted = 1; wanted <= 7; ++wanted)
      if (faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) == 0) granted |= 1 << wanted;
    return granted >> 1;
  });
}

// setfacl's own words for the entries to add ("u:4102:rw-,g:100:r--").
inline bool AddAccessEntries(const std::string& path, const std::string& entries) {
  return std::system(("setfacl -m '" + entries + "' '" + path + "'").c_str()) == 0;
}

#endif

}  // namespace testsupport
