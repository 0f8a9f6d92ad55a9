#include "host/files/windows/dos_paths.h"

#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace host::files::windows {
namespace {

using testsupport::DriveSetting;

// What a name maps to: the paths, or the refusal and where it stopped.
struct Case {
  std::string dosName;
  std::wstring file;  // or, for a refusal, the path as far as the name led
  std::wstring directory;
  DosError error = DosOk;
  std::string reason = "";
};

void ExpectMapped(const Case& c) {
  SCOPED_TRACE(c.dosName);
  WidePath path;
  const Outcome outcome = MapDosName(c.dosName, path);
  EXPECT_EQ(outcome.error, c.error);
  EXPECT_EQ(outcome.why.reason, c.reason);
  if (c.error != DosOk) {
    EXPECT_EQ(path.reached, c.file);
    return;
  }
  EXPECT_EQ(path.file, c.file);
  EXPECT_EQ(path.directory, c.directory);
}

const std::string NotAFile = "a name of a device or a volume, not of a file";
const std::string NoShare = "a network name needs a server and a share: \\\\SERVER\\SHARE";
const std::string DeviceAsDirectory = "a device, not a directory";
const std::string DeviceAsFile = "a device, not a regular file";

class WindowsDosNames : public ::testing::Test {
 protected:
  DriveSetting c_{'C', "D:/DOSBOX/C"};
  DriveSetting m_{'M', "Z:"};
  DriveSetting n_{'N', "Z:\\"};
  DriveSetting r_{'R', "Z:HOST"};
  DriveSetting u_{'U', "\\\\SRV\\SHARE\\C"};
  DriveSetting p_{'P', "D:\\DOSBOX\\COM1"};
  DriveSetting q_{'Q', "\\\\.\\PHYSICALDRIVE0"};
  DriveSetting e_{'E', ""};
};

// A setting that is a drive letter is that drive's root, never a folder
// beneath the drive's current directory.
TEST_F(WindowsDosNames, ADriveLeadsToItsSettingOrToTheMachinesOwnDrive) {
  const Case cases[] = {
      {"C:\\HOST\\STATUS.DAT", L"D:\\DOSBOX\\C\\HOST\\STATUS.DAT", L"D:\\DOSBOX\\C\\HOST"},
      {"C:HOST\\DATA\\", L"", L"D:\\DOSBOX\\C\\HOST\\DATA"},
      {"M:\\HOST\\STATUS.DAT", L"Z:\\HOST\\STATUS.DAT", L"Z:\\HOST"},
      {"m:host\\status.dat", L"Z:\\host\\status.dat", L"Z:\\host"},
      {"N:\\HOST\\STATUS.DAT", L"Z:\\HOST\\STATUS.DAT", L"Z:\\HOST"},
      {"M:", L"", L"Z:\\"},
      {"M:\\..\\..\\X", L"Z:\\X", L"Z:\\"},
      {"R:\\DATA\\USER.LST", L"Z:\\HOST\\DATA\\USER.LST", L"Z:\\HOST\\DATA"},
      {"U:\\HOST\\X", L"\\\\SRV\\SHARE\\C\\HOST\\X", L"\\\\SRV\\SHARE\\C\\HOST"},
      {"E:\\HOST\\STATUS.DAT", L"E:\\HOST\\STATUS.DAT", L"E:\\HOST"},
      {"E:", L"", L"E:\\"},
      // Code page 437's characters as the host wrote them.
      {"E:\\H\x99ST\\\x9B", L"E:\\H\u00D6ST\\\u00A2", L"E:\\H\u00D6ST"},
      {"HOST\\STATUS.DAT", L"HOST\\STATUS.DAT", L"HOST"},
      {"STATUS.DAT", L"STATUS.DAT", L"."},
      {"\\HOST\\STATUS.DAT", L"\\HOST\\STATUS.DAT", L"\\HOST"},
      // The device namespace, or a device as the setting's folder.
      {"P:\\X", L"D:\\DOSBOX\\COM1", L"", DosPathNotFound, DeviceAsDirectory},
      {"Q:\\X", L"\\\\.\\PHYSICALDRIVE0", L"", DosPathNotFound, NotAFile},
  };
  for (const Case& c : cases) ExpectMapped(c);
}

// A network name is a share as Windows reaches it, never a local path;
// "\\?\" names the drive or the share without Windows taking the rest
// apart, and "\\.\" names a device.
TEST_F(WindowsDosNames, ANetworkNameIsAShareAndNeverALocalPath) {
  const Case cases[] = {
      {"\\\\SRV\\SHARE\\HOST\\STATUS.DAT", L"\\\\SRV\\SHARE\\HOST\\STATUS.DAT", L"\\\\SRV\\SHARE\\HOST"},
      {"//srv/share/host/", L"", L"\\\\srv\\share\\host"},
      {"\\\\SRV\\SHARE", L"", L"\\\\SRV\\SHARE"},
      {"\\\\SRV\\SHARE\\..\\..\\X", L"\\\\SRV\\SHARE\\X", L"\\\\SRV\\SHARE"},
      {"\\\\\\SRV\\SHARE\\X", L"\\\\SRV\\SHARE\\X", L"\\\\SRV\\SHARE"},
      {"\\\\SRV", L"\\\\SRV", L"", DosPathNotFound, NoShare},
      {"\\\\SRV\\", L"\\\\SRV\\", L"", DosPathNotFound, NoShare},
      {"\\\\SRV\\..\\X", L"\\\\SRV\\..\\X", L"", DosPathNotFound, NoShare},
      {"\\\\", L"\\\\", L"", DosPathNotFound, NoShare},
      {"\\\\?\\Z:\\HOST\\STATUS.DAT", L"\\\\?\\Z:\\HOST\\STATUS.DAT", L"\\\\?\\Z:\\HOST"},
      // The drive is the machine's own, whatever the setting of its letter.
      {"\\\\?\\C:\\HOST\\X", L"\\\\?\\C:\\HOST\\X", L"\\\\?\\C:\\HOST"},
      {"\\\\?\\z:\\a\\..\\..\\b", L"\\\\?\\z:\\b", L"\\\\?\\z:\\"},
      {"//?/Z:/HOST/X", L"\\\\?\\Z:\\HOST\\X", L"\\\\?\\Z:\\HOST"},
      {"\\\\?\\UNC\\SRV\\SHARE\\HOST\\X", L"\\\\?\\UNC\\SRV\\SHARE\\HOST\\X", L"\\\\?\\UNC\\SRV\\SHARE\\HOST"},
      {"\\\\?\\unc\\srv\\share", L"", L"\\\\?\\UNC\\srv\\share"},
      {"\\\\?\\UNC\\SRV\\..\\X\\Y", L"\\\\?\\UNC\\SRV\\..\\X\\Y", L"", DosPathNotFound, NoShare},
      {"\\\\?\\GLOBALROOT\\Device\\X", L"\\\\?\\GLOBALROOT\\Device\\X", L"", DosPathNotFound, NotAFile},
      {"\\\\?\\Volume{0}\\X", L"\\\\?\\Volume{0}\\X", L"", DosPathNotFound, NotAFile},
      {"\\\\?\\COM1", L"\\\\?\\COM1", L"", DosPathNotFound, NotAFile},
      {"\\\\?", L"\\\\?", L"", DosPathNotFound, NotAFile},
      {"\\\\.\\C:\\HOST\\X", L"\\\\.\\C:\\HOST\\X", L"", DosPathNotFound, NotAFile},
      {"\\\\.\\COM1", L"\\\\.\\COM1", L"", DosPathNotFound, NotAFile},
  };
  for (const Case& c : cases) ExpectMapped(c);
}

// A device's name is refused before anything is opened, in a directory
// part and in the final one, with the path as far as the name led.
TEST_F(WindowsDosNames, ADevicesNameIsRefusedWhereverItStands) {
  const Case cases[] = {
      {"C:\\HOST\\COM1\\USER.LST", L"D:\\DOSBOX\\C\\HOST\\COM1", L"", DosPathNotFound, DeviceAsDirectory},
      {"C:\\HOST\\COM1\\", L"D:\\DOSBOX\\C\\HOST\\COM1", L"", DosPathNotFound, DeviceAsDirectory},
      {"C:\\HOST\\con\\X", L"D:\\DOSBOX\\C\\HOST\\con", L"", DosPathNotFound, DeviceAsDirectory},
      {"C:\\HOST\\Aux.Dat\\X", L"D:\\DOSBOX\\C\\HOST\\Aux.Dat", L"", DosPathNotFound, DeviceAsDirectory},
      {"C:\\PRN . .\\X", L"D:\\DOSBOX\\C\\PRN . .", L"", DosPathNotFound, DeviceAsDirectory},
      {"C:\\LPT9:\\X", L"D:\\DOSBOX\\C\\LPT9:", L"", DosPathNotFound, DeviceAsDirectory},
      {"C:\\COM\xFD\\X", L"D:\\DOSBOX\\C\\COM\u00B2", L"", DosPathNotFound, DeviceAsDirectory},
      {"C:\\HOST\\NUL", L"D:\\DOSBOX\\C\\HOST\\NUL", L"", DosAccessDenied, DeviceAsFile},
      {"C:\\HOST\\nul.txt", L"D:\\DOSBOX\\C\\HOST\\nul.txt", L"", DosAccessDenied, DeviceAsFile},
      {"C:\\HOST\\CONOUT$", L"D:\\DOSBOX\\C\\HOST\\CONOUT$", L"", DosAccessDenied, DeviceAsFile},
      {"HOST\\AUX\\X", L"HOST\\AUX", L"", DosPathNotFound, DeviceAsDirectory},
      {"\\\\SRV\\SHARE\\NUL\\X", L"\\\\SRV\\SHARE\\NUL", L"", DosPathNotFound, DeviceAsDirectory},
      {"\\\\?\\Z:\\COM1", L"\\\\?\\Z:\\COM1", L"", DosAccessDenied, DeviceAsFile},
      // Names that only begin like a device's.
      {"C:\\COM10\\CONSOLE", L"D:\\DOSBOX\\C\\COM10\\CONSOLE", L"D:\\DOSBOX\\C\\COM10"},
      {"C:\\COM0\\LPT", L"D:\\DOSBOX\\C\\COM0\\LPT", L"D:\\DOSBOX\\C\\COM0"},
      {"C:\\NULL\\NULL.NUL", L"D:\\DOSBOX\\C\\NULL\\NULL.NUL", L"D:\\DOSBOX\\C\\NULL"},
  };
  for (const Case& c : cases) ExpectMapped(c);
}

TEST_F(WindowsDosNames, ANameWithANulOrNoCharacterIsNoName) {
  ExpectMapped({std::string("C:\\HOST\0X", 9), L"", L"", DosPathNotFound, "the name holds a NUL character"});
  ExpectMapped({"", L"", L"", DosFileNotFound, "an empty name"});
}

}  // namespace
}  // namespace host::files::windows
