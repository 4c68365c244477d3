/*
 * Builds the settings path from the working directory and the executable's name, then checks the
 * file with lstat, stat and access without opening it. Reads and writes the keys through an
 * IniFile held in memory, and moves the values to and from the controls. WriteSettings runs its
 * checks in order: update mode, the SettingsFileProblem check, loading the existing file, setting
 * the keys, then saving, so a refused or unreadable file is never replaced.
 */
#include "app/Settings.h"
#include "image/FileText.h"

#include "app/IniFile.h"
#include "base/Format.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korv {

namespace {

constexpr const char* kSectionConfig = "FormConfig";
constexpr const char* kSectionParam = "Form_Param";

std::string ConfigKey(int i)
{
    return "ConfigWrite[" + std::to_string(i) + "]";
}

} // namespace

std::string BuildSettingsPath(std::string_view cwd, std::string_view exePath)
{
    // Only the part after the last slash is searched for a dot. With cwd "/home/u" and
    // "/opt/a.b/tool.exe" the path is "/home/u/tool.ini", and "/opt/tool" gives
    // "/home/u/tool.ini".
    size_t slash = exePath.rfind('/');
    std::string_view name = slash == std::string_view::npos ? exePath : exePath.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    std::string path(cwd);
    // An empty working directory gives a path that starts with "/".
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    path += ".ini";
    return path;
}

std::string SettingsPathForProcess(const char* argv0)
{
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return std::string();
    char exe[PATH_MAX];
    // readlink does not write a terminating NUL, so one byte is kept free for it. A failure or an
    // empty result falls back to argv0.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        // An executable replaced on disk while it runs is shown with this
        // mark; the settings keep the name it was started under.
        std::string_view name(exe, static_cast<size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        // The size test keeps a name that is nothing but the mark from being cut down to nothing.
        if (name.size() > kDeleted.size() && name.substr(name.size() - kDeleted.size()) == kDeleted)
            name.remove_suffix(kDeleted.size());
        return BuildSettingsPath(cwd, name);
    }
    return BuildSettingsPath(cwd, argv0 ? argv0 : "");
}

std::string SettingsFileProblem(const std::string& path)
{
    constexpr const char* kDefaultsNotSaved = ": взяты настройки по умолчанию, они не сохраняются.";
    struct stat lst;
    // lstat comes first so that a link to nothing can be told apart from a missing file. Only a
    // missing file gives an empty result, since it is created at shutdown.
    if (::lstat(path.c_str(), &lst) != 0) {
        if (errno == ENOENT)
            return std::string();
        return Format("Файл настроек %s не читается (%s)", {path, std::strerror(errno)}) + kDefaultsNotSaved;
    }
    // For anything that is not a link, the lstat data is used as it stands.
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode) && ::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return Format("Файл настроек %s - ссылка на несуществующий файл", {path}) + kDefaultsNotSaved;
        return Format("Файл настроек %s не читается (%s)", {path, std::strerror(errno)}) + kDefaultsNotSaved;
    }
    // FIFOs, devices and folders are refused before the access check, so nothing is opened that
    // could block.
    if (!S_ISREG(st.st_mode))
        return Format("Файл настроек %s - не обычный файл", {path}) + kDefaultsNotSaved;
    // AT_EACCESS checks against the effective user and group IDs.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return Format("Файл настроек %s не читается (%s)", {path, std::strerror(errno)}) + kDefaultsNotSaved;
    // This line has no defaults suffix, because such a file is still read at start; only the
    // shutdown write is lost.
    if (IniFile::IsReadOnly(path, st))
        return Format("Файл настроек %s только для чтения: настройки не сохраняются.", {path});
    return std::string();
}

void ReadSettings(const VariantProfile& profile, const std::string& path, SettingsValues& values)
{
    // An unreadable or missing file gives the defaults, without a message.
    IniFile ini;
    ini.Load(path);
    ReadSettingsFrom(profile, ini, values);
}

void ReadSettingsFrom(const VariantProfile& profile, const IniFile& ini, SettingsValues& values)
{
    for (int i = 0; i < 14; ++i)
        values.ConfigImage[i] = static_cast<uint8_t>(ini.ReadInteger(kSectionConfig, ConfigKey(i), 0) & 0xFF);
    if (profile.hasEdit1Key)
        values.Edit1 = ini.ReadString(kSectionParam, "Edit1", kDefaultPath);
    values.Edit2 = ini.ReadString(kSectionParam, "Edit2", kDefaultPath);
    values.Edit5 = ini.ReadString(kSectionParam, "Edit5", kDefaultPath);
    // ConfigChip is read here and never written back.
    values.ConfigChip = static_cast<uint16_t>(ini.ReadInteger(kSectionParam, "ConfigChip", 0) & 0xFFFF);
    values.LptBase = static_cast<uint16_t>(ini.ReadInteger(kSectionParam, "AdrLpt", kDefaultLptBase) & 0xFFFF);
}

bool WriteSettings(const VariantProfile& profile, const std::string& path, bool updateMode,
                   const SettingsValues& values, std::string* error)
{
    // Update mode leaves the file untouched and reports success.
    if (updateMode)
        return true;
    if (std::string problem = SettingsFileProblem(path); !problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    // A file that exists but cannot be read is not replaced: writing would
    // lose whatever else it holds.
    IniFile ini;
    // Loading first means that keys this code does not set survive the save. A load failure stops
    // the write, so an unreadable file is not overwritten.
    if (!ini.Load(path, error))
        return false;
    WriteSettingsTo(profile, ini, values);
    return ini.Save(path, error);
}

void WriteSettingsTo(const VariantProfile& profile, IniFile& ini, const SettingsValues& values)
{
    // The configuration bytes are written only when the profile allows it and Edit1's extension,
    // upper-cased, is exactly ".BIN".
    if (profile.writesConfigWriteKeys && UpperFileExt(values.Edit1) == ".BIN") {
        for (int i = 0; i < 14; ++i)
            ini.WriteInteger(kSectionConfig, ConfigKey(i), values.ConfigImage[i]);
    }
    if (profile.hasEdit1Key)
        ini.WriteString(kSectionParam, "Edit1", values.Edit1);
    ini.WriteString(kSectionParam, "Edit2", values.Edit2);
    ini.WriteString(kSectionParam, "Edit5", values.Edit5);
    ini.WriteInteger(kSectionParam, "AdrLpt", values.LptBase);
}

void ApplySettingsToUi(UiHost& host, const VariantProfile& profile, const SettingsValues& values)
{
    for (int i = 0; i < 14; ++i)
        host.SetText(ctl::kConfigFields[i], ByteStrToBin(values.ConfigImage[i]));
    if (profile.hasEdit1Key)
        host.SetText(ctl::Form_Param::Edit1, values.Edit1);
    host.SetText(ctl::Form_Param::Edit2, values.Edit2);
    host.SetText(ctl::Form_Param::Edit5, values.Edit5);
}

void CollectPathsFromUi(const UiHost& host, const VariantProfile& profile, SettingsValues& values)
{
    if (profile.hasEdit1Key)
        values.Edit1 = host.Text(ctl::Form_Param::Edit1);
    values.Edit2 = host.Text(ctl::Form_Param::Edit2);
    values.Edit5 = host.Text(ctl::Form_Param::Edit5);
}

std::string ByteStrToBin(uint8_t value)
{
    std::string s(8, '0');
    // Bit b lands at index 7-b. 0x0A sets bits 3 and 1, giving "00001010".
    for (int bit = 7; bit >= 0; --bit)
        if (value & (1u << bit))
            s[static_cast<size_t>(7 - bit)] = '1';
    return s;
}

} // namespace korv
