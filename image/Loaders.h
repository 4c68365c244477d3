// The two image-load commands of the main window, without the window:
// SpeedButton7Click (update image, from the embedded image) and
// SpeedButton3Click ("BOOT" loader image, from a file, modupd4620 only).
//
// The loaders of enciphered images are reached through the context's
// ImageLoaderHooks (image/ImageContext.h), which the application sets once at
// start and tests may replace.
#pragma once

#include "image/ImageContext.h"

namespace korv {

// Status line of the main window (last image loaded or last load error).
inline constexpr ControlName kStatusLine = ctl::Prog12::Label3;

// Update image: MasterImage[0 .. 2W-1] := 0xFF (the "BOOT" image is gone
// with it), then ExecuteResurse(0);
// status line "Ошибка загрузки" on failure, else the loaded-image text of
// the fitted chip. Returns 0 or -1.
int SpeedButton7Click(ImageContext& ctx);

// "BOOT" loader image over the update image already in MasterImage. Path:
// Form_Param.Edit2 for the larger chip, else Form_Param.Edit5. Missing
// file: log "Файл %s не найден."; ".HEX": ExecuteHex; ".CRP":
// ExecuteCRPtoHex(1); other extension: log "Неправильное расширение файла.".
// Failure: status line "Ошибка загрузки %s". Success: dump source :=
// MasterImage, log "Загружен файл %s.", BootImageLoaded set (cleared on a
// failure). Returns 0 or -1; in modupd2520,
// which has no such command, does nothing and returns -1.
int SpeedButton3Click(ImageContext& ctx);

// An image file named on the command line (write and verify), in either
// program: MasterImage erased whole, both path boxes of the parameters
// panel set to path, then the file read as the "BOOT" file is (".HEX" or
// ".CRP", with the same messages and status line). On success the image is
// the one to write (BootImageLoaded set). Returns 0 or -1.
int LoadImageFile(ImageContext& ctx, const std::string& path);

} // namespace korv
