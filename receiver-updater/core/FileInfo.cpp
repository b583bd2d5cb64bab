/*
 * Builds the updater's own version record from macros compiled in through OmsleyVersion.h, and
 * formats its version label. ProgramFileInfo marks both the fixed part and the translation as
 * present, which is what lets VersionLabelText produce text for it.
 */
#include "core/FileInfo.h"

#include "OmsleyVersion.h"

namespace omsley {

TFileInfo ProgramFileInfo()
{
    TFileInfo info;
    info.FixedInfoPresent = true;
    info.TranslationFound = true;
    info.Major = OMSLEY_VERSION_MAJOR;
    info.Minor = OMSLEY_VERSION_MINOR;
    info.Release = OMSLEY_VERSION_PATCH;
    info.Build = OMSLEY_VERSION_TWEAK;
    info.StringInfo.Language.LanguageId = 0x0409;
    info.StringInfo.Language.CodePage = 0x04E4;
    info.StringInfo.CompanyName = OMSLEY_COMPANY_NAME;
    info.StringInfo.FileVersion = OMSLEY_FILE_VERSION;
    info.StringInfo.InternalName = OMSLEY_INTERNAL_NAME;
    info.StringInfo.ProductVersion = OMSLEY_PRODUCT_VERSION;
    info.StringInfo.Comments = OMSLEY_COMMENTS;
    return info;
}

std::string VersionLabelText(const TFileInfo& info)
{
    // A record without translation, such as the one AbsentFileInfo gives, yields the empty text;
    // Release and Build go inside the brackets, Major and Minor before them.
    if (!info.TranslationFound)
        return {};
    return std::to_string(info.Major) + "." + std::to_string(info.Minor) + " (build " + std::to_string(info.Release) +
           "." + std::to_string(info.Build) + ")";
}

} // namespace omsley
