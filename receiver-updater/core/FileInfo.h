#pragma once
// The program's own version information, compiled in from the build's project
// version, in the shape of a file version record.
#include <cstdint>
#include <string>

namespace omsley {

struct TLanguage {
    std::string Name1, Name2;     // never filled
    std::uint16_t LanguageId = 0;
    std::uint16_t CodePage = 0;
};

struct TStringFileInfo {
    TLanguage Language;
    std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
        OriginalFilename, ProductName, ProductVersion, Comments, PrivateBuild, SpecialBuild;
};

struct TFileInfo {
    bool FixedInfoPresent = false;
    bool TranslationFound = false;   // what the reader's result reported
    std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    TStringFileInfo StringInfo;
};

// The updater's own version record.
TFileInfo ProgramFileInfo();
// A record with nothing in it, as for a program without version information.
inline TFileInfo AbsentFileInfo() { return {}; }

// "2.3 (build 0.1)"; empty when the record has no translation.
std::string VersionLabelText(const TFileInfo& info);

} // namespace omsley
