#include "image/Container.h"

#include "base/ChipModel.h"
#include "base/Format.h"
#include "image/ContainerCipher.h"
#include "image/EmbeddedImages.h"
#include "image/FileText.h"
#include "image/HexReader.h"
#include "image/ImageContext.h"
#include "image/ImageKey.h"
#include "image/Scramble.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace korv {

namespace {

// Deciphers FileText[0 .. size-1] in place with the image key, reads the
// plain text and wipes both the text and the key schedule.
int DecipherAndRead(ImageContext& ctx, size_t size, bool storeConfig)
{
    char* text = ctx.images.FileText;
    Rc6w8r8b10 cipher;
    {
        ImageKey key;
        cipher.KeySchedule(key.Bytes());
    }
    DecipherContainer(cipher, reinterpret_cast<uint8_t*>(text), size);
    cipher.Wipe();

    const int r = ReadHexRecords(std::string_view(text, size), storeConfig, ctx.images, ctx.host);
    WipeBytes(reinterpret_cast<uint8_t*>(text), size);
    return r;
}

} // namespace

int ExecuteCRPtoHex(ImageContext& ctx, int source)
{
    if (source != 1)
        return -1;
    UiHost& host = ctx.host;
    const std::string path = host.Text(ctx.chip.FileBox());

    size_t size = 0;
    std::string error;
    if (!ReadFileToBuffer(path, ctx.images.FileText, kContainerCapacity, size, error)) {
        host.ErrorDialog(error);
        return -1;
    }
    if (DecipherAndRead(ctx, size, false) != 0)
        return -1;
    MaskConfigWrite(ctx);
    return 0;
}

int ExecuteResurse(ImageContext& ctx, int source)
{
    if (source != 0)
        return -1;
    UiHost& host = ctx.host;
    const char* name = ctx.chip.Chip().resourceName;
    const EmbeddedImage* image = FindEmbeddedImage(ctx.profile, name);
    if (!image) {
        // The executable was linked without its image resources.
        host.ErrorDialog(Format("Ресурс %s не найден.", {name}));
        return -1;
    }
    return ReadEmbeddedImage(ctx, image->data, image->size);
}

int ReadEmbeddedImage(ImageContext& ctx, const uint8_t* data, size_t size)
{
    if (size > kContainerCapacity) {
        ctx.host.ErrorDialog(std::strerror(EFBIG));
        return -1;
    }
    if (size)
        std::memcpy(ctx.images.FileText, data, size);
    if (DecipherAndRead(ctx, size, true) != 0)
        return -1;
    if (ctx.profile.scramblesImage)
        BuffEtToCry(ctx);
    MaskConfigWrite(ctx);
    return 0;
}

void InstallContainerLoaders(ImageLoaderHooks& hooks)
{
    hooks.ExecuteCRPtoHex = &ExecuteCRPtoHex;
    hooks.ExecuteResurse = &ExecuteResurse;
}

} // namespace korv
