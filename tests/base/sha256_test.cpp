// SHA-256 against the published test vectors (FIPS 180-2 appendix B and the
// NIST examples), the padding boundaries around one block, and the same
// message fed in pieces of every split.
#include "base/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace korv {
namespace {

struct Vector {
    std::string message;
    const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, OneShotAndByteByByte)
{
    const Vector& v = GetParam();
    EXPECT_EQ(Sha256Hex(v.message.data(), v.message.size()), v.digest);

    Sha256 h;
    for (char c : v.message)
        h.Update(&c, 1);
    EXPECT_EQ(h.HexDigest(), v.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Published, Sha256Vectors,
    ::testing::Values(
        Vector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{
            "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
            "nopqrstu",
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // Lengths around the 56-byte padding limit and the 64-byte block.
        Vector{std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        Vector{std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        Vector{std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        Vector{std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        Vector{std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        Vector{std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        Vector{std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"}));

TEST(Sha256, OneMillionA)
{
    const std::string chunk(1000, 'a');
    Sha256 h;
    for (int i = 0; i < 1000; ++i)
        h.Update(chunk.data(), chunk.size());
    EXPECT_EQ(h.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every split of a two-block message into two pieces gives the same digest,
// and the object starts over after a digest.
TEST(Sha256, PiecesAndRestart)
{
    std::string m;
    for (int i = 0; i < 130; ++i)
        m += static_cast<char>(i * 7 + 3);
    const std::string whole = Sha256Hex(m.data(), m.size());
    Sha256 h;
    for (size_t cut = 0; cut <= m.size(); ++cut) {
        h.Update(m.data(), cut);
        h.Update(m.data() + cut, m.size() - cut);
        ASSERT_EQ(h.HexDigest(), whole) << "cut at " << cut;
    }
    EXPECT_EQ(h.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
} // namespace korv
