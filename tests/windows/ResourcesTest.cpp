// What the built program carries: its manifest, its icon and its version
// record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/Win32.h"

namespace {

// VELKOR_EXE is the build tree's path to the program; Wine shows the Unix
// root as drive Z:.
std::wstring ProgramPath() {
  std::string path = VELKOR_EXE;
  std::wstring wide(path.begin(), path.end());
  if (!wide.empty() && wide.front() == L'/') wide = L"Z:" + wide;
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

// The program's resources without running it.
HMODULE LoadProgram() {
  return LoadLibraryExW(ProgramPath().c_str(), nullptr,
                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

std::string Manifest() {
  HMODULE program = LoadProgram();
  if (program == nullptr) return {};
  std::string text;
  if (HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
    text.assign(bytes, SizeofResource(program, found));
  }
  FreeLibrary(program);
  return text;
}

TEST(ProgramManifest, AsksForPerMonitorAwarenessWithFallback) {
  std::string manifest = Manifest();
  ASSERT_FALSE(manifest.empty()) << "no manifest in " << VELKOR_EXE;
  EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
}

TEST(ProgramManifest, DependsOnCommonControlsSixAndNamesSupportedSystems) {
  std::string manifest = Manifest();
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  // Windows 10 and 11 share one id.
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
}

class ProgramIcon : public testing::Test {
 protected:
  void SetUp() override {
    program = LoadProgram();
    ASSERT_NE(program, nullptr) << "cannot load " << VELKOR_EXE;
  }
  void TearDown() override {
    if (program != nullptr) FreeLibrary(program);
  }

  std::string Resource(LPCWSTR name, LPCWSTR type) const {
    HRSRC found = FindResourceW(program, name, type);
    if (found == nullptr) return {};
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
    return std::string(bytes, SizeofResource(program, found));
  }

  HMODULE program = nullptr;
};

BOOL CALLBACK KeepFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first) {
  // A named group would come before every numbered one.
  *reinterpret_cast<ULONG_PTR*>(first) =
      IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR{0};
  return FALSE;
}

// Explorer shows the first icon group of a program; the system finds it by id.
TEST_F(ProgramIcon, IsTheFirstGroupAndLoadsById) {
  ULONG_PTR first = 0;
  EnumResourceNamesW(program, RT_GROUP_ICON, KeepFirstName, reinterpret_cast<LONG_PTR>(&first));
  EXPECT_EQ(first, 1u) << "the first icon group is not id 1";
  EXPECT_NE(LoadIconW(program, MAKEINTRESOURCEW(1)), nullptr);
}

// The group lists every size, and each image is there and decodes at the size
// the group gives it. The directory entries are 14 bytes after a 6-byte head;
// a width of 0 stands for 256.
TEST_F(ProgramIcon, HoldsEachSizeAsAnImageThatDecodes) {
  const std::string group = Resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof count);
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const char* entry = group.data() + 6 + 14 * i;
    const auto side = [](char byte) { return byte == 0 ? 256 : static_cast<unsigned char>(byte); };
    const int width = side(entry[0]);
    const int height = side(entry[1]);
    DWORD bytes = 0;
    WORD id = 0;
    std::memcpy(&bytes, entry + 8, sizeof bytes);
    std::memcpy(&id, entry + 12, sizeof id);
    sizes.push_back(width);
    EXPECT_EQ(width, height);

    std::string image = Resource(MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_EQ(image.size(), bytes) << "icon image " << id << " of " << width << " px";
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()), bytes, TRUE,
                                          0x00030000, width, height, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << "the " << width << " px image does not decode";
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, width);
    EXPECT_EQ(colour.bmHeight, height);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
}

std::string VersionRecord() {
  std::wstring path = ProgramPath();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::string data(size, '\0');
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  return data;
}

std::wstring VersionString(const std::wstring& name) {
  std::string data = VersionRecord();
  if (data.empty()) return L"<no version record>";
  void* value = nullptr;
  UINT length = 0;
  std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueW(data.data(), key.c_str(), &value, &length)) return L"<missing>";
  return static_cast<const wchar_t*>(value);
}

VS_FIXEDFILEINFO FixedVersion() {
  std::string data = VersionRecord();
  void* value = nullptr;
  UINT length = 0;
  VS_FIXEDFILEINFO numbers{};
  if (!data.empty() && VerQueryValueW(data.data(), L"\\", &value, &length) &&
      length >= sizeof numbers)
    std::memcpy(&numbers, value, sizeof numbers);
  return numbers;
}

// VELKOR_PROJECT_VERSION is project()'s, "MAJOR.MINOR".
TEST(ProgramVersion, IsTheProjectVersion) {
  const std::string version = VELKOR_PROJECT_VERSION;
  EXPECT_EQ(VersionString(L"ProductName"), L"Velkor");
  EXPECT_EQ(VersionString(L"ProductVersion"), std::wstring(version.begin(), version.end()));
  EXPECT_EQ(VersionString(L"FileVersion"), std::wstring(version.begin(), version.end()));
  // To Windows, whose version numbers are whole, 1.01 is 1.1.
  const std::size_t dot = version.find('.');
  ASSERT_NE(dot, std::string::npos) << version;
  const DWORD major = std::stoul(version.substr(0, dot));
  const DWORD minor = std::stoul(version.substr(dot + 1));
  VS_FIXEDFILEINFO numbers = FixedVersion();
  EXPECT_EQ(numbers.dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(numbers.dwFileVersionLS, 0u);
  EXPECT_EQ(numbers.dwProductVersionMS, (major << 16) | minor);
  EXPECT_EQ(numbers.dwProductVersionLS, 0u);
}

// The manifest's identity names the version the version record gives in
// numbers, and the processor the program is built for: the loader refuses
// a program whose manifest names another.
TEST(ProgramManifest, NamesTheVersionRecordsVersionAndTheProcessor) {
  const VS_FIXEDFILEINFO numbers = FixedVersion();
  ASSERT_NE(numbers.dwFileVersionMS, 0u) << "no version record";
  const std::string version = std::to_string(HIWORD(numbers.dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(numbers.dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(numbers.dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(numbers.dwFileVersionLS));
#ifdef _WIN64
  const std::string processor = "amd64";
#else
  const std::string processor = "x86";
#endif
  const std::string identity = "name=\"Velkor\" version=\"" + version +
                               "\" processorArchitecture=\"" + processor + "\"";
  EXPECT_NE(Manifest().find(identity), std::string::npos) << "no " << identity;
}

}  // namespace
