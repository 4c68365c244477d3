/*
 * Carries out the image-load commands on an ImageContext. Each command clears BootImageLoaded,
 * prepares MasterImage and hands the work to ExecuteHex or to one of the context's loader hooks.
 * The result is reported through the host's status line and message log. LoadFileOverMaster serves
 * both the "BOOT" file command and the command-line load; the embedded update image goes only
 * through the ExecuteResurse hook.
 */
#include "image/Loaders.h"

#include "base/ChipModel.h"
#include "base/Format.h"
#include "image/FileText.h"
#include "image/HexReader.h"
#include "image/ImageContext.h"

namespace korv {

int SpeedButton7Click(ImageContext& ctx)
{
    // The flag is cleared because the erase below removes any "BOOT" image lying over the update
    // image.
    ctx.images.BootImageLoaded = false;
    ctx.images.EraseMaster(ctx.chip.ActiveBytes());
    int r = ctx.loaderHooks.ExecuteResurse ? ctx.loaderHooks.ExecuteResurse(ctx, 0) : -1;
    if (r != 0) {
        ctx.host.SetText(kStatusLine, "Ошибка загрузки");
        return -1;
    }
    ctx.host.SetText(kStatusLine, ctx.chip.Chip().loadedStatus);
    return 0;
}

namespace {

// The file in the fitted chip's path box, read over MasterImage.
int LoadFileOverMaster(ImageContext& ctx, const std::string& path)
{
    UiHost& host = ctx.host;
    // r stays -1 for a missing file or an unknown extension, so after their own message those
    // cases take the failure branch below.
    int r = -1;
    if (!FileExists(path)) {
        host.Okno(Format("Файл %s не найден.", {path}));
    } else {
        const std::string ext = UpperFileExt(path);
        if (ext == ".HEX")
            r = ExecuteHex(ctx);
        else if (ext == ".CRP")
            r = ctx.loaderHooks.ExecuteCRPtoHex ? ctx.loaderHooks.ExecuteCRPtoHex(ctx, 1) : -1;
        else
            host.Okno("Неправильное расширение файла.");
    }

    if (r != 0) {
        ctx.images.BootImageLoaded = false;
        host.SetText(kStatusLine, Format("Ошибка загрузки %s", {path}));
        return -1;
    }
    ctx.images.BootImageLoaded = true;
    ctx.images.DumpSource = kDumpMaster;
    host.Okno(Format("Загружен файл %s.", {path}));
    return 0;
}

} // namespace

int SpeedButton3Click(ImageContext& ctx)
{
    if (!ctx.profile.hasBootFileLoad)
        return -1;
    return LoadFileOverMaster(ctx, ctx.host.Text(ctx.chip.FileBox()));
}

int LoadImageFile(ImageContext& ctx, const std::string& path)
{
    ctx.images.BootImageLoaded = false;
    // The whole buffer is erased, sum bytes included, because the chip's sizes may not be known
    // yet.
    ctx.images.EraseMaster(ImageBuffers::kMasterSize);
    // The loaders take the path from the fitted chip's box; the chip may not
    // be known yet, so both boxes name the file.
    ctx.host.SetText(ctl::Form_Param::Edit2, path);
    ctx.host.SetText(ctl::Form_Param::Edit5, path);
    return LoadFileOverMaster(ctx, path);
}

} // namespace korv
