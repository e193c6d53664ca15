#include "support/Unit_RIPEMD160.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

namespace {

std::string Upper(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    return Text;
}

std::string DigestOf(const std::string& Text) {
    TRipemd160 Hash;
    Hash.Init();
    Hash.UpdateText(Text);
    return Hash.FinalHex();
}

// Feeds Text in pieces that end at the given offsets.
std::string DigestInPieces(const std::string& Text, std::vector<size_t> Cuts) {
    TRipemd160 Hash;
    Hash.Init();
    size_t Start = 0;
    Cuts.push_back(Text.size());
    for (size_t Cut : Cuts) {
        Hash.Update(Text.data() + Start, static_cast<uint32_t>(Cut - Start));
        Start = Cut;
    }
    return Hash.FinalHex();
}

struct TVector {
    std::string Input;
    const char* Digest;
};

TEST(Ripemd160, PublishedTestVectors) {
    const TVector Vectors[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    for (const TVector& V : Vectors) {
        SCOPED_TRACE(V.Input);
        EXPECT_EQ(DigestOf(V.Input), Upper(V.Digest));
    }
}

TEST(Ripemd160, OneMillionLettersA) {
    const std::string Thousand(1000, 'a');
    TRipemd160 Hash;
    Hash.Init();
    for (int I = 0; I < 1000; ++I)
        Hash.UpdateText(Thousand);
    EXPECT_EQ(Hash.FinalHex(), Upper("52783243c1697bdbe16d37f97f68f08325dc1528"));
}

// Lengths around the end of a block, where the end marker and the bit
// count may or may not fit into the last block.
TEST(Ripemd160, BlockBoundaryLengthsInOneCallAndInPieces) {
    const TVector Vectors[] = {
        {std::string(55, 'a'), "0d8a8c9063a48576a7c97e9f95253a6e53ff6765"},
        {std::string(56, 'a'), "e72334b46c83cc70bef979e15453706c95b888be"},
        {std::string(63, 'a'), "e640041293fe663b9bf3f8c21ffecac03819e6b2"},
        {std::string(64, 'a'), "9dfb7d374ad924f3f88de96291c33e9abed53e32"},
        {std::string(65, 'a'), "99724bb11811e7166af38f671b6a082d8ab4960b"},
    };
    for (const TVector& V : Vectors) {
        SCOPED_TRACE(V.Input.size());
        EXPECT_EQ(DigestOf(V.Input), Upper(V.Digest));
        for (size_t Cut = 0; Cut <= V.Input.size(); ++Cut)
            EXPECT_EQ(DigestInPieces(V.Input, {Cut}), Upper(V.Digest)) << "cut at " << Cut;
        std::vector<size_t> Singles;
        for (size_t I = 1; I < V.Input.size(); ++I)
            Singles.push_back(I);
        EXPECT_EQ(DigestInPieces(V.Input, Singles), Upper(V.Digest));
    }
}

TEST(Ripemd160, RandomSplitsGiveTheOneCallDigest) {
    std::mt19937 Random(20240611);
    for (int Round = 0; Round < 200; ++Round) {
        std::string Text(std::uniform_int_distribution<size_t>(0, 300)(Random), '\0');
        for (char& C : Text)
            C = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(Random));
        std::vector<size_t> Cuts;
        for (size_t At = 0; At < Text.size();) {
            At = std::min(Text.size(), At + std::uniform_int_distribution<size_t>(0, 70)(Random));
            Cuts.push_back(At);
        }
        EXPECT_EQ(DigestInPieces(Text, Cuts), DigestOf(Text)) << "round " << Round;
    }
}

TEST(Ripemd160, FinalGivesTheDigestBytes) {
    const uint8_t Expected[20] = {0x8e, 0xb2, 0x08, 0xf7, 0xe0, 0x5d, 0x98, 0x7a, 0x9b, 0x04,
                                  0x4a, 0x8e, 0x98, 0xc6, 0xb0, 0x87, 0xf1, 0x5a, 0x0b, 0xfc};
    TRipemd160 Hash;
    Hash.Init();
    Hash.UpdateText("abc");
    uint8_t Block[20] = {};
    Hash.Final(Block);
    EXPECT_TRUE(std::equal(std::begin(Block), std::end(Block), std::begin(Expected)));

    Hash.Init();
    Hash.UpdateText("abc");
    std::array<uint8_t, 20> Array{};
    Hash.Final(Array);
    EXPECT_TRUE(std::equal(Array.begin(), Array.end(), std::begin(Expected)));
}

TEST(Ripemd160, InitStartsAfreshAtAnyTime) {
    TRipemd160 Hash;
    Hash.Init();
    Hash.UpdateText("some bytes that must be forgotten, more than one block long: "
                    "0123456789012345678901234567890123456789");
    Hash.Init();
    Hash.UpdateText("abc");
    EXPECT_EQ(Hash.FinalHex(), Upper("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"));
    Hash.Init();
    EXPECT_EQ(Hash.FinalHex(), Upper("9c1185a5c5e9fc54612808977ee8f548b2258d31"));
}

void ExpectNotInitialized(TRipemd160& Hash) {
    uint8_t Block[20] = {};
    std::array<uint8_t, 20> Array{};
    const char Byte = 'x';
    EXPECT_THROW(Hash.Update(&Byte, 1), ERipemd160);
    EXPECT_THROW(Hash.Update(nullptr, 0), ERipemd160);
    EXPECT_THROW(Hash.UpdateText("abc"), ERipemd160);
    EXPECT_THROW(Hash.UpdateText(""), ERipemd160);
    EXPECT_THROW(Hash.Final(Block), ERipemd160);
    EXPECT_THROW(Hash.Final(Array), ERipemd160);
    EXPECT_THROW(Hash.FinalHex(), ERipemd160);
    try {
        Hash.FinalHex();
    } catch (const std::runtime_error& Error) {
        EXPECT_STREQ(Error.what(), "Hash not initialized");
    }
}

TEST(Ripemd160, EveryOperationNeedsInit) {
    TRipemd160 Fresh;
    ExpectNotInitialized(Fresh);

    TRipemd160 Finished;
    Finished.Init();
    Finished.FinalHex();
    ExpectNotInitialized(Finished);

    TRipemd160 FinishedToBytes;
    FinishedToBytes.Init();
    uint8_t Block[20];
    FinishedToBytes.Final(Block);
    ExpectNotInitialized(FinishedToBytes);

    TRipemd160 Burnt;
    Burnt.Init();
    Burnt.UpdateText("abc");
    Burnt.Burn();
    ExpectNotInitialized(Burnt);

    // The refused calls changed nothing: the object still works after Init.
    Burnt.Init();
    Burnt.UpdateText("abc");
    EXPECT_EQ(Burnt.FinalHex(), Upper("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"));
}

TEST(Ripemd160, EmptyUpdateChangesNothing) {
    TRipemd160 Hash;
    Hash.Init();
    Hash.Update(nullptr, 0);
    Hash.UpdateText("ab");
    Hash.Update("", 0);
    Hash.UpdateText("");
    Hash.UpdateText("c");
    EXPECT_EQ(Hash.FinalHex(), Upper("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"));
}

} // namespace
