/*
 * Walks the format once, copying plain characters and replacing each conversion with the next
 * argument, left-padded with blanks to its width.
 */
#include "base/Format.h"

#include <cstdio>

namespace korv {

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args)
{
    std::string out;
    out.reserve(fmt.size() + 16);
    auto next = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        // A lone % at the very end is copied as it is.
        if (c != '%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        size_t j = i + 1;
        if (fmt[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        int width = 0;
        // Digits form the width; a leading 0 only adds a digit, so %04X of 0xAB gives two blanks
        // then AB.
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') {
            width = width * 10 + (fmt[j] - '0');
            ++j;
        }
        // A width with no letter after it, as in a trailing %12, is copied unchanged.
        if (j >= fmt.size()) {
            out.append(fmt.substr(i));
            break;
        }
        char conv = fmt[j];
        std::string piece;
        // Past the last argument a is null and piece stays empty, so only the padding is written.
        const FormatArg* a = next != args.end() ? &*next : nullptr;
        switch (conv) {
        case 'd':
        case 'u':
            if (a && !a->isText)
                piece = std::to_string(a->number);
            else if (a)
                piece = std::string(a->text);
            break;
        case 'x':
        case 'X':
            if (a && !a->isText) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(a->number));
                piece = buf;
            } else if (a) {
                piece = std::string(a->text);
            }
            break;
        case 's':
            if (a && a->isText)
                piece = std::string(a->text);
            else if (a)
                piece = std::to_string(a->number);
            break;
        // An unknown letter is copied with its width and consumes no argument.
        default:
            out.append(fmt.substr(i, j - i + 1));
            i = j;
            continue;
        }
        if (next != args.end())
            ++next;
        if (static_cast<int>(piece.size()) < width)
            out.append(static_cast<size_t>(width) - piece.size(), ' ');
        out += piece;
        i = j;
    }
    return out;
}

} // namespace korv
