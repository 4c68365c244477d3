// Reads the one JSON object of a command-line job (--json) into its fields:
// numbers, strings, booleans and null at the top level, and arrays of
// strings. Nested objects and arrays of anything else are skipped. Enough
// for the tests' questions; false when the text is no JSON object.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korv::test {

// The top-level fields, one map per kind of value. A null value, a nested object or an array with
// any non-string item stores nothing, so Has is false for such a key. A repeated key overwrites
// its earlier value of the same kind.
struct JsonObject {
    std::map<std::string, std::string> text;                 // strings
    std::map<std::string, long long> number;                 // integers
    std::map<std::string, std::vector<std::string>> strings; // arrays of strings
    std::map<std::string, bool> flag;                        // true / false
    bool Has(const std::string& key) const
    {
        return text.count(key) || number.count(key) || strings.count(key) || flag.count(key);
    }
};

class JsonReader {
public:
    static bool Read(std::string_view in, JsonObject& out)
    {
        JsonReader r(in);
        // The comma operator runs Blank first and then compares the cursor, so trailing whitespace
        // is accepted but any other trailing text fails: "{} x" returns false.
        return r.Object(&out) && (r.Blank(), r.at_ == in.size());
    }

private:
    explicit JsonReader(std::string_view in) : in_(in) {}

    void Blank()
    {
        while (at_ < in_.size() && (in_[at_] == ' ' || in_[at_] == '\n' || in_[at_] == '\r' || in_[at_] == '\t'))
            ++at_;
    }
    bool Take(char c)
    {
        Blank();
        if (at_ < in_.size() && in_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Encodes a code point below 0x10000 as one to three UTF-8 bytes, which covers everything four
    // hex digits can hold. For example, 0xE9 becomes 0xC3 0xA9.
    static void Utf8(uint32_t cp, std::string& s)
    {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | cp >> 6);
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | cp >> 12);
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Fails on a missing opening quote, an unterminated string or a backslash at the very end. An
    // escape not listed below, such as \" or \\, appends the escaped character itself.
    bool String(std::string& s)
    {
        if (!Take('"'))
            return false;
        while (at_ < in_.size()) {
            const char c = in_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                s += c;
                continue;
            }
            if (at_ >= in_.size())
                return false;
            const char e = in_[at_++];
            switch (e) {
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'u': {
                if (at_ + 4 > in_.size())
                    return false;
                Utf8(static_cast<uint32_t>(std::strtoul(std::string(in_.substr(at_, 4)).c_str(), nullptr, 16)), s);
                at_ += 4;
                break;
            }
            default: s += e;
            }
        }
        return false;
    }
    // Any value; its text, number or strings go to the key of out (if any).
    bool Value(JsonObject* out, const std::string& key)
    {
        Blank();
        if (at_ >= in_.size())
            return false;
        const char c = in_[at_];
        if (c == '"') {
            std::string s;
            if (!String(s))
                return false;
            if (out)
                out->text[key] = s;
            return true;
        }
        // A nested object is parsed only to move past it, with no target, so its fields are
        // dropped.
        if (c == '{')
            return Object(nullptr);
        if (c == '[') {
            ++at_;
            std::vector<std::string> items;
            bool allStrings = true;
            if (Take(']'))
                return (out ? (out->strings[key] = items, true) : true);
            do {
                Blank();
                if (at_ < in_.size() && in_[at_] == '"') {
                    std::string s;
                    if (!String(s))
                        return false;
                    items.push_back(s);
                } else {
                    allStrings = false;
                    // A non-string item is parsed and thrown away; allStrings then keeps the whole
                    // array out of the result.
                    if (!Value(nullptr, key))
                        return false;
                }
            } while (Take(','));
            if (!Take(']'))
                return false;
            if (out && allStrings)
                out->strings[key] = items;
            return true;
        }
        // Literals are matched as a prefix at the cursor. A null is consumed but stores nothing.
        for (const char* word : {"true", "false", "null"}) {
            const std::string_view w(word);
            if (in_.substr(at_, w.size()) == w) {
                at_ += w.size();
                if (out && w != "null")
                    out->flag[key] = w == "true";
                return true;
            }
        }
        // Collects digits, signs, dots and exponent letters. strtoll then keeps only the leading
        // integer, so "12.5" stores 12 and "1e3" stores 1.
        const size_t start = at_;
        while (at_ < in_.size() && (std::isdigit(static_cast<unsigned char>(in_[at_])) || in_[at_] == '-' ||
                                    in_[at_] == '.' || in_[at_] == 'e' || in_[at_] == 'E' || in_[at_] == '+'))
            ++at_;
        if (at_ == start)
            return false;
        if (out)
            out->number[key] = std::strtoll(std::string(in_.substr(start, at_ - start)).c_str(), nullptr, 10);
        return true;
    }
    // With out null (a nested object), the keys are still parsed but every value is discarded.
    bool Object(JsonObject* out)
    {
        if (!Take('{'))
            return false;
        if (Take('}'))
            return true;
        do {
            std::string key;
            if (!String(key) || !Take(':') || !Value(out, key))
                return false;
        } while (Take(','));
        return Take('}');
    }

    // A view of the caller's text, which must outlive the reader. at_ is the single cursor that
    // every step advances.
    std::string_view in_;
    size_t at_ = 0;
};

} // namespace korv::test
