// Constants of the explorer shared by its windows: the icons of the file
// list and the folder tree.
//
// Icons are held as data, not pixels: each index names a freedesktop theme
// icon and, for a theme that lacks it, one of the Qt style's standard icons
// (the name of a QStyle::StandardPixmap value). The window resolves them.
#pragma once

#include <array>
#include <string_view>

namespace qiv {

constexpr int FILE_ICON_INDEX_DIRECTORY = 0;
constexpr int FILE_ICON_INDEX_NETWORK_DISK = 1;
constexpr int FILE_ICON_INDEX_FIXED_DISK = 2;
constexpr int FILE_ICON_INDEX_REMOVABLE_DISK = 3;
constexpr int FILE_ICON_INDEX_CDROM = 4;
constexpr int FILE_ICON_INDEX_FLOPPY_DISK_3 = 5;
constexpr int FILE_ICON_INDEX_FLOPPY_DISK_5 = 6;
constexpr int FILE_ICON_INDEX_TEXT = 7;
constexpr int FILE_ICON_INDEX_UNKNOWN = 8;
constexpr int FILE_ICON_INDEX_IMAGE = 9;
constexpr int FILE_ICON_INDEX_FONT = 10;
constexpr int FILE_ICON_INDEX_CODE = 11;
constexpr int FILE_ICON_INDEX_AUDIO = 12;
constexpr int FILE_ICON_INDEX_VIDEO = 13;
constexpr int FILE_ICON_INDEX_PALETTE = 14;
constexpr int FILE_ICON_INDEX_ARCHIVE = 15;
constexpr int FILE_ICON_INDEX_DATABASE = 16;
constexpr int FILE_ICON_INDEX_METADATA = 17;
constexpr int FILE_ICON_INDEX_GENERIC = 18;
constexpr int FILE_ICON_COUNT = 19;

struct TFileIcon {
  std::string_view ThemeName;     // freedesktop icon name
  std::string_view StandardIcon;  // QStyle::StandardPixmap enumerator name
};

// FileIconImageList: one entry per FILE_ICON_INDEX_* value.
inline constexpr std::array<TFileIcon, FILE_ICON_COUNT> FileIconImageList = {{
    {"folder", "SP_DirIcon"},
    {"folder-remote", "SP_DriveNetIcon"},
    {"drive-harddisk", "SP_DriveHDIcon"},
    {"drive-removable-media", "SP_DriveFDIcon"},
    {"drive-optical", "SP_DriveCDIcon"},
    {"media-floppy", "SP_DriveFDIcon"},
    {"media-floppy", "SP_DriveFDIcon"},
    {"text-x-generic", "SP_FileIcon"},
    {"unknown", "SP_FileIcon"},
    {"image-x-generic", "SP_FileIcon"},
    {"font-x-generic", "SP_FileIcon"},
    {"text-x-script", "SP_FileIcon"},
    {"audio-x-generic", "SP_MediaVolume"},
    {"video-x-generic", "SP_MediaPlay"},
    {"applications-graphics", "SP_FileIcon"},
    {"package-x-generic", "SP_FileIcon"},
    {"x-office-spreadsheet", "SP_FileDialogDetailedView"},
    {"document-properties", "SP_FileDialogInfoView"},
    {"application-octet-stream", "SP_FileIcon"},
}};

}  // namespace qiv
