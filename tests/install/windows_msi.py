"""The Windows Installer package of one Windows build, as cpack makes it.

  windows_msi.py tables    ARGUMENTS   its tables, read with msitools
  windows_msi.py lifecycle ARGUMENTS   under Wine: refused when damaged, then
                                       installed, started from its shortcut,
                                       upgraded and removed without a trace

Each builds the package afresh into --work with cpack's External generator,
and a package of the next version from the same files (the upgrade). The
lifecycle runs msiexec silently (/qn) in --prefix, a prefix no other test
uses meanwhile, and reads the box through tests/windows/e2e.sh, which takes
BOX_READER and VELKOR_TITLES from the environment.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

PUBLISHER = "The Velkor developers"
SUMMARY = "Shows the aspect ratio of the screen"
# {........-....-5...-[89AB]...-............}: derived from a name, not random.
NAME_BASED = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\}$")
FILES = ("Velkor.exe", "README.txt", "LICENSE.txt")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(command, text=True):
    result = subprocess.run(command, capture_output=True, text=text)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, command))} failed ({result.returncode}):\n"
                      f"{result.stdout}{result.stderr}")
    return result.stdout


def next_version(version):
    major, minor = version.split(".")
    return f"{major}.{int(minor) + 1:0{len(minor)}}"


class Package:
    """One package cpack made, with the files it staged for it."""

    def __init__(self, arguments, folder, version=None):
        self.version = version or arguments.version
        folder = Path(arguments.work) / folder
        shutil.rmtree(folder, ignore_errors=True)
        command = [arguments.cpack, "--config", f"{arguments.build}/CPackConfig.cmake",
                   "-G", "External", "-B", folder]
        if version:
            command += ["-D", f"CPACK_VELKOR_MSI_VERSION={version}"]
        run(command)
        bits = "64" if arguments.arch == "x64" else "32"
        self.path = folder / f"Velkor-{self.version}-win{bits}.msi"
        check(self.path.is_file(), f"cpack made no {self.path.name} in {folder}")
        staged = list(folder.glob(f"_CPack_Packages/*/External/*/*/Velkor-*-win{bits}"))
        check(len(staged) == 1, f"no staged files in {folder}: {staged}")
        self.staged = staged[0]

    def table(self, name):
        """The rows of a table, each a tuple of its columns, without the
        three header lines."""
        text = run(["msiinfo", "export", self.path, name])
        lines = text.replace("\r\n", "\n").rstrip("\n").split("\n")[3:]
        return sorted(tuple(line.split("\t")) for line in lines)

    def properties(self):
        return dict(self.table("Property"))

    def summary(self):
        text = run(["msiinfo", "suminfo", self.path])
        return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def expect_rows(package, table, expected):
    rows = package.table(table)
    check(rows == sorted(expected),
          f"{package.path.name}: table {table} holds\n  {rows}\nnot\n  {sorted(expected)}")


def tables(arguments):
    package = Package(arguments, "package")
    later = Package(arguments, "upgrade", next_version(arguments.version))
    x64 = arguments.arch == "x64"
    upgrade_code = "{" + arguments.upgrade_code + "}"

    properties = package.properties()
    product_code = properties.pop("ProductCode", "")
    check(NAME_BASED.match(product_code), f"product code {product_code} is not name-based")
    expected = {
        "ProductName": "Velkor", "ProductVersion": arguments.version, "Manufacturer": PUBLISHER,
        "ProductLanguage": "1033", "UpgradeCode": upgrade_code,
        # Per machine; Apps & features shows the icon and no Modify button.
        "ALLUSERS": "1", "ARPPRODUCTICON": "Velkor.ico", "ARPNOMODIFY": "1",
        "REBOOT": "ReallySuppress",
        "SecureCustomProperties": "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED",
    }
    check(properties == expected, f"properties {properties}, expected {expected}")

    # A major upgrade: a new product code, the same upgrade code.
    later_properties = later.properties()
    check(later_properties["ProductCode"] != product_code,
          f"{later.version} has the product code of {arguments.version}")
    check(later_properties["UpgradeCode"] == upgrade_code, f"{later.version}: another upgrade code")
    summary, later_summary = package.summary(), later.summary()
    package_code = summary.get("Revision number (UUID)", "")
    check(NAME_BASED.match(package_code), f"package code {package_code} is not name-based")
    check(later_summary["Revision number (UUID)"] != package_code,
          f"{later.version} has the package code of {arguments.version}")
    check(summary.get("Template") == ("x64;1033" if x64 else "Intel;1033"),
          f"the package is for {summary.get('Template')}")
    check(summary.get("Subject") == f"Velkor {arguments.version} for {'64' if x64 else '32'}-bit Windows"
          and summary.get("Author") == PUBLISHER, f"summary information {summary}")

    program_files = "ProgramFiles64Folder" if x64 else "ProgramFilesFolder"
    expect_rows(package, "Directory", [
        ("TARGETDIR", "", "SourceDir"), (program_files, "TARGETDIR", "."),
        ("INSTALLFOLDER", program_files, "Velkor"), ("ProgramMenuFolder", "TARGETDIR", ".")])
    components = package.table("Component")
    attributes = "256" if x64 else "0"  # the 64-bit registry and folders
    check([(row[0], row[2], row[3], row[5]) for row in components] == sorted([
        ("Program", "INSTALLFOLDER", attributes, "Velkor.exe"),
        ("Readme", "INSTALLFOLDER", attributes, "README.txt"),
        ("Licence", "INSTALLFOLDER", attributes, "LICENSE.txt")]), f"components {components}")
    check(all(NAME_BASED.match(row[1]) for row in components), f"component codes {components}")
    files = package.table("File")
    check([(row[0], row[1], row[2], row[3]) for row in files] == sorted(
        (name, component, name, str((package.staged / name).stat().st_size))
        for name, component in zip(FILES, ("Program", "Readme", "Licence"))), f"files {files}")
    # Not advertised: the shortcut starts the installed program itself, with
    # the program's icon.
    expect_rows(package, "Shortcut", [(
        "StartMenuShortcut", "ProgramMenuFolder", "Velkor", "Program", "[#Velkor.exe]", "", SUMMARY,
        "", "Velkor.ico", "0", "", "INSTALLFOLDER", "", "", "", "")])
    expect_rows(package, "Upgrade", [
        (upgrade_code, "", arguments.version, "", "1", "", "WIX_UPGRADE_DETECTED"),
        (upgrade_code, arguments.version, "", "", "2", "", "WIX_DOWNGRADE_DETECTED")])
    expect_rows(package, "LaunchCondition", [
        ("NOT WIX_DOWNGRADE_DETECTED", "A newer version of Velkor is already installed.")])
    sequence = {row[0]: int(row[2]) for row in package.table("InstallExecuteSequence")}
    check(sequence["InstallValidate"] < sequence.get("RemoveExistingProducts", 0)
          < sequence["InstallInitialize"], f"the old version is not removed first: {sequence}")
    restarts = {"ScheduleReboot", "ForceReboot"} & set(sequence)
    check(not restarts, f"the package restarts Windows: {restarts}")

    icon = run(["msiinfo", "extract", package.path, "Icon.Velkor.ico"], text=False)
    check(icon == Path(arguments.icon).read_bytes(), "the icon is not Velkor.ico")
    unpacked = Path(arguments.work) / "unpacked"
    shutil.rmtree(unpacked, ignore_errors=True)
    run(["msiextract", "-C", unpacked, package.path])
    unpacked_files = sorted(path.relative_to(unpacked) for path in unpacked.rglob("*") if path.is_file())
    check(sorted(path.name for path in unpacked_files) == sorted(FILES), f"the package holds {unpacked_files}")
    for path in unpacked_files:
        check((unpacked / path).read_bytes() == (package.staged / path.name).read_bytes(),
              f"{path} in the package is not the staged {path.name}")
    print(f"{package.path.name} and {later.path.name}: tables checked")


def squished(guid):
    """A GUID as Windows Installer names its registry keys after it."""
    hex_digits = re.sub(r"[{}-]", "", guid)
    parts = [hex_digits[:8][::-1], hex_digits[8:12][::-1], hex_digits[12:16][::-1]]
    parts += [hex_digits[i + 1] + hex_digits[i] for i in range(16, 32, 2)]
    return "".join(parts).upper()


class Prefix:
    """A Wine prefix, its files and registry as Wine writes them out."""

    def __init__(self, arguments):
        self.path = Path(arguments.prefix)
        self.wine_run = arguments.wine_run
        self.environment = dict(os.environ, WINEPREFIX=str(self.path),
                                # No menu entries on the Linux side for the shortcut.
                                WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        self.environment.pop("DISPLAY", None)

    def msiexec(self, action, package):
        """msiexec's exit code, the low 8 bits of Windows' (1603 shows as 67)."""
        result = subprocess.run([self.wine_run, "msiexec", action, Path(package).name, "/qn"],
                                cwd=Path(package).parent, env=self.environment,
                                capture_output=True, text=True)
        return result.returncode

    def stop(self):
        """Ends the prefix's server, which writes the registry out."""
        for option in ("-k", "-w"):
            subprocess.run(["wineserver", option], env=self.environment, capture_output=True)

    def files(self):
        drive = self.path / "drive_c"
        return {str(path.relative_to(drive)) for path in drive.rglob("*")}

    def registry(self):
        """{key: {name: value}} of HKLM and HKCU; strings and dwords only."""
        keys = {}
        for hive, file in (("HKLM", "system.reg"), ("HKCU", "user.reg")):
            current = None
            for line in (self.path / file).read_text(errors="replace").splitlines():
                if line.startswith("["):
                    name = line[1:line.rindex("]")].replace("\\\\", "\\")
                    current = keys.setdefault(f"{hive}\\{name}", {})
                elif current is not None and line.startswith('"'):
                    match = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
                    if match:
                        value = match[2]
                        if value.startswith('"'):
                            value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
                        elif value.startswith("dword:"):
                            value = int(value[6:], 16)
                        current[match[1].replace("\\\\", "\\")] = value
        return keys

    def uninstall_entries(self):
        """The Apps & features entries named Velkor: {product code: values}.
        Wine keeps a 32-bit package's in the 32-bit view."""
        pattern = re.compile(r"^HKLM\\Software\\(Wow6432Node\\)?Microsoft\\Windows\\CurrentVersion"
                             r"\\Uninstall\\(\{[^}]+\})$")
        return {match[2]: values for key, values in self.registry().items()
                if (match := pattern.match(key)) and values.get("DisplayName") == "Velkor"}

    def traces(self, markers):
        """Every registry key or value that holds a marker."""
        markers = [marker.lower() for marker in markers]
        found = []
        for key, values in self.registry().items():
            texts = [key] + [f"{name}={value}" for name, value in values.items()]
            found += [f"{key}: {text}" for text in texts
                      if any(marker in text.lower() for marker in markers)]
        return found


def lifecycle(arguments):
    package = Package(arguments, "package")
    later = Package(arguments, "upgrade", next_version(arguments.version))
    prefix = Prefix(arguments)
    codes = {version.version: version.properties()["ProductCode"] for version in (package, later)}
    components = [row[1] for row in package.table("Component")]
    markers = (["velkor", arguments.upgrade_code, squished(arguments.upgrade_code)]
               + [form for code in codes.values() for form in (code[1:-1], squished(code))]
               + [squished(code) for code in components])
    folder = "Program Files/Velkor" if arguments.arch == "x64" else "Program Files (x86)/Velkor"
    icon = Path(arguments.icon).read_bytes()

    # What an earlier, interrupted run left goes first.
    for code in codes.values():
        prefix.msiexec("/x", code)
    prefix.stop()
    before_files, before_traces = prefix.files(), set(prefix.traces(markers))
    left = list(prefix.uninstall_entries()) + [path for path in before_files if "velkor" in path.lower()]
    check(not left, "the prefix holds Velkor already (make it afresh):\n  " + "\n  ".join(left))

    def unchanged(what):
        prefix.stop()
        # Windows Installer's own folder for the packages it keeps may stay.
        added = sorted(path for path in prefix.files() - before_files
                       if path != "windows/Installer" or any((prefix.path / "drive_c" / path).iterdir()))
        traces = sorted(set(prefix.traces(markers)) - before_traces)
        check(not added and not traces, f"{what} left behind:\n  " + "\n  ".join(added + traces))

    print("== Refused: a package cut short, and a file that is no package")
    damaged = Path(arguments.work) / "damaged"
    shutil.rmtree(damaged, ignore_errors=True)
    damaged.mkdir()
    content = package.path.read_bytes()
    (damaged / "truncated.msi").write_bytes(content[:len(content) // 2])
    (damaged / "not-a-package.msi").write_bytes(b"<html><body>404 Not Found</body></html>\n")
    for name in ("truncated.msi", "not-a-package.msi"):
        code = prefix.msiexec("/i", damaged / name)
        check(code != 0, f"msiexec installed {name}")
        print(f"{name}: refused, exit code {code} (low 8 bits)")
    unchanged("the refused packages")

    print(f"== Installed silently: {package.path.name}")
    check(prefix.msiexec("/i", package.path) == 0, f"{package.path.name} did not install")
    prefix.stop()
    drive = prefix.path / "drive_c"
    for name in FILES:
        installed = drive / folder / name
        check(installed.is_file() and installed.read_bytes() == (package.staged / name).read_bytes(),
              f"{folder}/{name} is not the packaged file")
    other = "Program Files (x86)/Velkor" if arguments.arch == "x64" else "Program Files/Velkor"
    check(not (drive / other).exists(), f"{other} exists too")
    # Wine puts a per-machine package's shortcut in the installing user's
    # Start menu (its msi marks the all-users one "FIXME"); Windows in the
    # one for all users.
    shortcuts = [path for path in prefix.files() if path.endswith("/Start Menu/Programs/Velkor.lnk")]
    check(len(shortcuts) == 1, f"Start-menu shortcuts: {shortcuts}")
    shortcut = drive / shortcuts[0]
    code = codes[package.version]
    icon_path = f"C:\\windows\\Installer\\{code}\\Velkor.ico"
    link = shortcut.read_bytes()
    windows_folder = "C:\\" + folder.replace("/", "\\") + "\\"
    check(icon_path.encode("utf-16-le") in link and windows_folder.encode("utf-16-le") in link,
          f"the shortcut shows no {icon_path} or starts not in {windows_folder}")
    check((drive / icon_path[3:].replace("\\", "/")).read_bytes() == icon, f"{icon_path} is not Velkor.ico")

    def entry(version):
        entries = prefix.uninstall_entries()
        check(list(entries) == [codes[version]], f"Apps & features entries {list(entries)}, "
              f"expected one: {codes[version]} for {version}")
        values = entries[codes[version]]
        shown = {name: values.get(name) for name in ("DisplayName", "DisplayVersion", "Publisher", "NoModify")}
        expected = {"DisplayName": "Velkor", "DisplayVersion": version, "Publisher": PUBLISHER, "NoModify": 1}
        check(shown == expected, f"the entry shows {shown}, expected {expected}")
        product = prefix.registry().get(f"HKLM\\Software\\Classes\\Installer\\Products\\{squished(codes[version])}", {})
        check(product.get("ProductIcon") == f"C:\\windows\\Installer\\{codes[version]}\\Velkor.ico",
              f"the entry's icon is {product.get('ProductIcon')}")
        print(f"Apps & features: one entry, {shown}")

    entry(package.version)

    print("== Started through the Start-menu shortcut")
    environment = dict(prefix.environment, VELKOR_EXE=str(shortcut), WINE_RUN=arguments.wine_run,
                       E2E_DIR=str(Path(arguments.work) / "e2e"), E2E_WINEPREFIX=str(prefix.path))
    result = subprocess.run(["bash", arguments.e2e, "english"], env=environment,
                            capture_output=True, text=True)
    print(result.stdout + result.stderr, end="")
    check(result.returncode == 0, "the shortcut did not show Velkor's box")

    print(f"== Upgraded silently: {later.path.name} over {package.path.name}")
    check(prefix.msiexec("/i", later.path) == 0, f"{later.path.name} did not install")
    prefix.stop()
    entry(later.version)
    copies = sorted(path for path in prefix.files()
                    if Path(path).name in ("Velkor.exe", "Velkor.lnk") or path.endswith("/Velkor.ico"))
    check(copies == sorted([f"{folder}/Velkor.exe", shortcuts[0],
                            f"windows/Installer/{codes[later.version]}/Velkor.ico"]),
          f"after the upgrade: {copies}")
    check(prefix.msiexec("/i", package.path) != 0, f"{package.path.name} installed over {later.version}")
    prefix.stop()
    entry(later.version)
    print(f"{package.path.name} over {later.version}: refused")

    print("== Removed silently")
    check(prefix.msiexec("/x", later.path) == 0, f"{later.path.name} was not removed")
    unchanged("the removal")
    print("No file, folder, shortcut or registry key of Velkor's is left")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("phase", choices=("tables", "lifecycle"))
    parser.add_argument("--build", required=True, help="the build tree (its CPackConfig.cmake)")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--work", required=True, help="a folder of the test's own")
    parser.add_argument("--version", required=True)
    parser.add_argument("--arch", required=True, choices=("x64", "x86"))
    parser.add_argument("--upgrade-code", required=True)
    parser.add_argument("--icon", required=True, help="the build's Velkor.ico")
    parser.add_argument("--wine-run", help="platform/windows/wine-run.sh")
    parser.add_argument("--prefix", help="the Wine prefix")
    parser.add_argument("--e2e", help="tests/windows/e2e.sh")
    arguments = parser.parse_args()
    Path(arguments.work).mkdir(parents=True, exist_ok=True)
    try:
        if arguments.phase == "tables":
            tables(arguments)
        else:
            if not (arguments.wine_run and arguments.prefix and arguments.e2e):
                parser.error("lifecycle needs --wine-run, --prefix and --e2e")
            lifecycle(arguments)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
