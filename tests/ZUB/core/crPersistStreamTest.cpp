/*
 * Runs values and object graphs through the persist streams and checks the exact bytes written,
 * the objects read back and the errors for bad input. One Persist method per class serves both
 * directions, because a stream either writes the variable it is given or overwrites it. The test
 * classes are registered with CPersistFactory by tag, which lets a reader create objects from the
 * tags it meets. Each test has one block that a writer fills and a reader then goes through from
 * the start; where the whole block is compared, the writer is destroyed first.
 */
#include "ZUB/core/crPersistStream.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZUB/core/crPoint.h"
#include "ZUB/fs/fsBlockStream.h"

using namespace ZUB;

namespace {

// A counted test class: a value and a reference to another counted object.
class Node : public IPersistentRC, public CRefCounted {
public:
    static constexpr uint32_t kTag = MakePersistTag("tnod");
    static IPersistentRC* Create() { return new Node; }
    // The order of the calls is the record layout, value first and reference second, and the byte
    // tests depend on it. A null ErrorCategory means success; anything else is handed up at once,
    // so nothing after a failed field is touched.
    ErrorCategory Persist(IPersistStream* s) override
    {
        if (ErrorCategory err = s->PersistInt32(m_nValue))
            return err;
        return s->PersistObject(m_pNext);
    }
    uint32_t GetClassTag() override { return kTag; }

    int32_t m_nValue = 0;
    // A counted reference may lead back to its own Node. Such a cycle keeps the object alive until
    // the reference is reset by hand.
    RCPtr<IPersistentRC> m_pNext;
};

// A plain test class with a pointer to another plain object.
class Leaf : public IPersistent {
public:
    static constexpr uint32_t kTag = MakePersistTag("tlef");
    static IPersistent* Create() { return new Leaf; }
    ErrorCategory Persist(IPersistStream* s) override
    {
        if (ErrorCategory err = s->PersistUInt16(m_nValue))
            return err;
        return s->PersistPointer(m_pOther);
    }
    uint32_t GetClassTag() override { return kTag; }

    uint16_t m_nValue = 0;
    // Leaf has no destructor that frees this, so whoever reads a chain of them must delete each
    // object.
    IPersistent* m_pOther = nullptr;
};

// A plain test class with a byte run, a run of 16-bit values and a pointer
// to another one: records of any length.
class Blob : public IPersistent {
public:
    static constexpr uint32_t kTag = MakePersistTag("tblb");
    static IPersistent* Create() { return new Blob; }
    ErrorCategory Persist(IPersistStream* s) override
    {
        // The counts are taken from the vectors before the stream sees them. When writing, the
        // resize calls below then change nothing; when reading, the stream replaces the counts and
        // the resize makes room before the data is read into it.
        uint32_t nBytes = (uint32_t)m_Bytes.size(), nWords = (uint32_t)m_Words.size();
        if (ErrorCategory err = s->PersistUInt32(nBytes))
            return err;
        m_Bytes.resize(nBytes);
        if (ErrorCategory err = s->PersistBytes(m_Bytes.data(), nBytes))
            return err;
        if (ErrorCategory err = s->PersistUInt32(nWords))
            return err;
        m_Words.resize(nWords);
        for (uint16_t& n : m_Words)
            if (ErrorCategory err = s->PersistUInt16(n))
                return err;
        return s->PersistPointer(m_pNext);
    }
    uint32_t GetClassTag() override { return kTag; }

    std::vector<uint8_t> m_Bytes;
    std::vector<uint16_t> m_Words;
    IPersistent* m_pNext = nullptr;
};

// A read stream over a block that does not tell where its end is.
class EndlessRead : public IReadStream, public CFSRefCounted {
public:
    // Only Read and Skip are passed on to the inner stream. A reader on top of this one reports
    // UINT64_MAX bytes left and learns of the end only when a read fails.
    explicit EndlessRead(RCPtr<IBlock> pBlock) { CreateReadBlockStream(m_pInner, std::move(pBlock)); }
    ErrorCategory Read(void* pBuffer, uint32_t nCount) override { return m_pInner->Read(pBuffer, nCount); }
    ErrorCategory Skip(uint32_t nCount) override { return m_pInner->Skip(nCount); }

private:
    RCPtr<IReadStream> m_pInner;
};

// The constructor runs during static initialisation, so the tags are known when the tests start.
// Counted classes go in through RegisterRC and plain ones through Register, matching PersistObject
// and PersistPointer.
struct Registrations {
    Registrations()
    {
        CPersistFactory::Get()->RegisterRC(Node::kTag, &Node::Create);
        CPersistFactory::Get()->Register(Leaf::kTag, &Leaf::Create);
        CPersistFactory::Get()->Register(Blob::kTag, &Blob::Create);
    }
} s_Registrations;

class crPersistStream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateMemBlock(m_pBlock, 256), nullptr); }

    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. On failure the caller gets whatever is in the pointer.
    RCPtr<IPersistStream> Writer()
    {
        RCPtr<IPersistStream> p;
        EXPECT_EQ(CreatePersistStream(kPersistWrite, m_pBlock, p), nullptr);
        return p;
    }
    RCPtr<IPersistStream> Reader()
    {
        RCPtr<IPersistStream> p;
        EXPECT_EQ(CreatePersistStream(kPersistRead, m_pBlock, p), nullptr);
        return p;
    }
    RCPtr<IPersistStream> ReaderOf(const std::vector<uint8_t>& bytes)
    {
        // Setting the size first makes the stream end exactly after these bytes, even if an
        // earlier case in the same test left a longer block. An empty vector skips the write,
        // since its data pointer may be null.
        m_pBlock->SetSize((uint32_t)bytes.size());
        if (!bytes.empty())
            m_pBlock->Write(0, bytes.data(), (uint32_t)bytes.size());
        return Reader();
    }
    // Copies the block at its present size, which can include spare room at the end while a writer
    // is still alive.
    std::vector<uint8_t> Bytes()
    {
        std::vector<uint8_t> v(m_pBlock->GetSize());
        if (!v.empty())
            m_pBlock->Read(0, v.data(), (uint32_t)v.size());
        return v;
    }

    RCPtr<IBlock> m_pBlock;
};

// Lowest byte first, as the streams store it: 5001 is 0x1389 and becomes 89 13 00 00.
std::vector<uint8_t> U32(uint32_t n)
{
    return {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
}

// The parameter type takes four letters plus the terminator, so a literal of any other length does
// not compile.
std::vector<uint8_t> Tag(const char (&sz)[5])
{
    uint32_t t = MakePersistTag(sz);
    return {(uint8_t)t, (uint8_t)(t >> 8), (uint8_t)(t >> 16), (uint8_t)(t >> 24)};
}

// The left side is taken by value and extended, so expected streams can be written as a sum of
// parts without changing the parts.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(crPersistStream, ValuesAreHeaderlessLittleEndian)
{
    {
        RCPtr<IPersistStream> w = Writer();
        EXPECT_TRUE(w->IsWriting());
        float f = 1.0f;
        int32_t i32 = -2;
        int16_t i16 = -3;
        int8_t i8 = -4;
        uint32_t u32 = 0x11223344;
        uint16_t u16 = 0x5566;
        uint8_t u8 = 0x77;
        bool b = true;
        char raw[3] = {'a', 'b', 'c'};
        Point p(1, -1);
        Orientation o{0, 0, 4096, 5400};
        ASSERT_EQ(w->PersistFloat(f), nullptr);
        // A label leaves no bytes behind: in the expected data the 32-bit value follows the float
        // directly.
        ASSERT_EQ(w->Label("ignored"), nullptr);
        ASSERT_EQ(w->PersistInt32(i32), nullptr);
        ASSERT_EQ(w->PersistInt16(i16), nullptr);
        ASSERT_EQ(w->PersistInt8(i8), nullptr);
        ASSERT_EQ(w->PersistUInt32(u32), nullptr);
        ASSERT_EQ(w->PersistUInt16(u16), nullptr);
        ASSERT_EQ(w->PersistUInt8(u8), nullptr);
        ASSERT_EQ(w->PersistBool(b), nullptr);
        ASSERT_EQ(w->PersistBytes(raw, 3), nullptr);
        ASSERT_EQ(PersistPoint(w.Get(), p), nullptr);
        ASSERT_EQ(PersistOrientation(w.Get(), o), nullptr);
    }
    // The fields lie back to back with no tags or padding, 42 bytes in all. The point takes three
    // 32-bit values although it has no height, the missing one being stored as 0x7FFFFFFF. The
    // orientation takes four 16-bit values, ending with 4096 as 00 10 and 5400 as 18 15.
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFC, 0x44, 0x33, 0x22, 0x11, 0x66, 0x55,
        0x77, 0x01, 'a',  'b',  'c',  0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x18, 0x15,
    };
    EXPECT_EQ(Bytes(), expected);

    RCPtr<IPersistStream> r = Reader();
    EXPECT_FALSE(r->IsWriting());
    float f;
    int32_t i32;
    int16_t i16;
    int8_t i8;
    uint32_t u32;
    uint16_t u16;
    uint8_t u8;
    bool b;
    char raw[3];
    // Starts with a height so that the comparison below shows the read replacing it with the
    // missing one.
    Point p(5, 5, 5);
    Orientation o;
    ASSERT_EQ(r->PersistFloat(f), nullptr);
    ASSERT_EQ(r->PersistInt32(i32), nullptr);
    ASSERT_EQ(r->PersistInt16(i16), nullptr);
    ASSERT_EQ(r->PersistInt8(i8), nullptr);
    ASSERT_EQ(r->PersistUInt32(u32), nullptr);
    ASSERT_EQ(r->PersistUInt16(u16), nullptr);
    ASSERT_EQ(r->PersistUInt8(u8), nullptr);
    ASSERT_EQ(r->PersistBool(b), nullptr);
    ASSERT_EQ(r->PersistBytes(raw, 3), nullptr);
    ASSERT_EQ(PersistPoint(r.Get(), p), nullptr);
    ASSERT_EQ(PersistOrientation(r.Get(), o), nullptr);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(i8, -4);
    EXPECT_EQ(u32, 0x11223344u);
    EXPECT_EQ(u16, 0x5566);
    EXPECT_EQ(u8, 0x77);
    EXPECT_TRUE(b);
    EXPECT_EQ(std::memcmp(raw, "abc", 3), 0);
    EXPECT_EQ(p, Point(1, -1));
    EXPECT_EQ(o.z, 4096);
    EXPECT_EQ(o.angle, 5400);
    // Nothing is left: the stream ends where the values end.
    EXPECT_NE(r->PersistUInt8(u8), nullptr);
}

TEST_F(crPersistStream, BoolReadsAnyNonZeroByteAsTrue)
{
    // Both reads go into the same variable, so each has to change it: 2 turns false into true and
    // 0 turns it back.
    RCPtr<IPersistStream> r = ReaderOf({0x02, 0x00});
    bool b = false;
    ASSERT_EQ(r->PersistBool(b), nullptr);
    EXPECT_TRUE(b);
    ASSERT_EQ(r->PersistBool(b), nullptr);
    EXPECT_FALSE(b);
}

TEST_F(crPersistStream, SharedAndSelfReferencingObjects)
{
    {
        RCPtr<IPersistStream> w = Writer();
        RCPtr<Node> shared = new Node;
        shared->m_nValue = 7;
        RCPtr<Node> self = new Node;
        self->m_nValue = 9;
        // The object refers to itself, so its back reference is written while its own record is
        // still unfinished.
        self->m_pNext = self.Get();
        RCPtr<IPersistentRC> a = shared.Get(), b = shared.Get(), c = self.Get(), none;
        Leaf leaf;
        leaf.m_nValue = 0x1234;
        leaf.m_pOther = &leaf;
        IPersistent* pLeaf = &leaf;
        ASSERT_EQ(w->PersistObject(a), nullptr);
        ASSERT_EQ(w->PersistObject(b), nullptr);
        ASSERT_EQ(w->PersistObject(none), nullptr);
        ASSERT_EQ(w->PersistObject(c), nullptr);
        ASSERT_EQ(w->PersistPointer(pLeaf), nullptr);
        ASSERT_EQ(w->PersistPointer(pLeaf), nullptr);
        self->m_pNext.Reset(); // break the cycle
    }
    const std::vector<uint8_t> le0 = {0, 0, 0, 0}, le1 = {1, 0, 0, 0};
    // An object is written in full the first time and as a marker with an index after that. The
    // index is given before the fields are written, which is why the second Node can name itself
    // as 1 inside its own record. Counted objects use "escr" and plain ones "esca", each with its
    // own numbering: the Leaf is number 0 although two Nodes came before it. Null is the tag
    // "inva" alone and uses up no index.
    const std::vector<uint8_t> expected = Tag("tnod") + std::vector<uint8_t>{7, 0, 0, 0} + Tag("inva") +
                                          Tag("escr") + le0 + Tag("inva") + Tag("tnod") +
                                          std::vector<uint8_t>{9, 0, 0, 0} + Tag("escr") + le1 + Tag("tlef") +
                                          std::vector<uint8_t>{0x34, 0x12} + Tag("esca") + le0 + Tag("esca") + le0;
    EXPECT_EQ(Bytes(), expected);
    EXPECT_EQ(Tag("inva").size(), 4u); // a null object costs four bytes

    RCPtr<IPersistStream> r = Reader();
    // The third pointer starts with a real object, so the test can tell that reading a null clears
    // it.
    RCPtr<IPersistentRC> a, b, none = new Node, c;
    IPersistent* pLeaf = nullptr;
    IPersistent* pLeaf2 = nullptr;
    ASSERT_EQ(r->PersistObject(a), nullptr);
    ASSERT_EQ(r->PersistObject(b), nullptr);
    ASSERT_EQ(r->PersistObject(none), nullptr);
    ASSERT_EQ(r->PersistObject(c), nullptr);
    ASSERT_EQ(r->PersistPointer(pLeaf), nullptr);
    ASSERT_EQ(r->PersistPointer(pLeaf2), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(none);
    EXPECT_EQ(static_cast<Node*>(a.Get())->m_nValue, 7);
    Node* pSelf = static_cast<Node*>(c.Get());
    EXPECT_EQ(pSelf->m_nValue, 9);
    // This holds only if the reader enters a new object in its table before reading the fields;
    // otherwise index 1 would not exist yet when the Node asks for it.
    EXPECT_EQ(pSelf->m_pNext.Get(), c.Get());
    ASSERT_NE(pLeaf, nullptr);
    EXPECT_EQ(pLeaf, pLeaf2);
    EXPECT_EQ(static_cast<Leaf*>(pLeaf)->m_pOther, pLeaf);
    EXPECT_EQ(static_cast<Leaf*>(pLeaf)->m_nValue, 0x1234);
    // The copy that was read has the same cycle as the original, so it needs the same reset to be
    // freed.
    pSelf->m_pNext.Reset();
    // Plain objects are not counted and the caller deletes them. One delete is enough, as both
    // pointers hold the same object.
    delete pLeaf;
}

TEST_F(crPersistStream, DamagedStreamsAreRejected)
{
    // bPlain picks PersistPointer over PersistObject, and szDetail is a part of the error text
    // that must show up. A marker for counted objects is no use in a plain position, so "escr" is
    // treated there as a class tag that nobody registered.
    struct Case {
        const char* szName;
        std::vector<uint8_t> bytes;
        bool bPlain;
        const char* szDetail;
    } cases[] = {
        {"unknown counted tag", Tag("zzzz") + std::vector<uint8_t>{1, 2, 3, 4}, false, "unknown class tag 'zzzz'"},
        {"unknown plain tag", Tag("zzzz"), true, "unknown class tag 'zzzz'"},
        {"marker as plain tag", Tag("escr"), true, "unknown class tag 'escr'"},
        {"back reference too far", Tag("escr") + std::vector<uint8_t>{0, 0, 0, 0}, false, "Persist Error -> <>"},
        {"plain back reference too far", Tag("esca") + std::vector<uint8_t>{5, 0, 0, 0}, true, "Persist Error -> <>"},
        {"tag cut short", {0x61, 0x76}, false, "Block Error"},
        {"index cut short", Tag("esca") + std::vector<uint8_t>{0}, true, "Block Error"},
        {"fields cut short", Tag("tnod") + std::vector<uint8_t>{1, 0}, false, "Block Error"},
        {"empty", {}, true, "Block Error"},
    };
    for (const Case& k : cases) {
        RCPtr<IPersistStream> r = ReaderOf(k.bytes);
        ErrorCategory err;
        if (k.bPlain) {
            // A value that is not null and is never followed. It shows that a failed read sets the
            // pointer to null instead of leaving it alone.
            IPersistent* p = reinterpret_cast<IPersistent*>(1);
            err = r->PersistPointer(p);
            EXPECT_EQ(p, nullptr) << k.szName;
        } else {
            RCPtr<IPersistentRC> p;
            err = r->PersistObject(p);
        }
        ASSERT_NE(err, nullptr) << k.szName;
        EXPECT_NE(std::strstr(GetLastErrorText(), k.szDetail), nullptr) << k.szName << ": " << GetLastErrorText();
    }
    RCPtr<IPersistStream> p;
    // Mode 2 gives no error and no stream either, so a caller has to look at the pointer as well
    // as at the result.
    EXPECT_EQ(CreatePersistStream(2, m_pBlock, p), nullptr);
    EXPECT_FALSE(p);
}

TEST_F(crPersistStream, NestingIsCappedBeforeAGameThreadsStackRunsOut)
{
    // Plain objects each holding the next one, n deep; read on a thread with
    // the game threads' 256 KB stack.
    for (int nDepth : {CStreamPSRead::kMaxNesting, CStreamPSRead::kMaxNesting + 1}) {
        std::vector<uint8_t> bytes;
        // Each level adds six bytes, a tag and a 16-bit value, and the next record stands where
        // the pointer field belongs. The null tag after the loop closes the innermost object.
        for (int i = 0; i < nDepth; ++i)
            bytes = bytes + Tag("tlef") + std::vector<uint8_t>{1, 0};
        bytes = bytes + Tag("inva");
        RCPtr<IPersistStream> r = ReaderOf(bytes);
        ErrorCategory err = nullptr;
        std::string detail;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 0x40000);
        struct Job {
            IPersistStream* m_pReader;
            ErrorCategory* m_pErr;
            std::string* m_pDetail;
        } job{r.Get(), &err, &detail};
        pthread_t thread;
        // pthread_create needs a plain function pointer, so the lambda cannot capture and gets its
        // variables through Job.
        ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
            Job& j = *static_cast<Job*>(p);
            IPersistent* pRoot = nullptr;
            *j.m_pErr = j.m_pReader->PersistPointer(pRoot);
            // The text is fetched on the thread where the read failed, so the check does not
            // depend on error text being visible to other threads.
            if (*j.m_pErr)
                *j.m_pDetail = GetLastErrorText();
            return nullptr;
        }, &job), 0);
        // Job points at locals of this loop, so the thread has to be finished before they are read
        // or go out of scope.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        // The reader lists every plain object it made, also when the read fails part way, so the
        // clean-up below works from this list and not from the root pointer.
        const auto& objects = static_cast<CStreamPSRead*>(r.Get())->GetPlainObjects();
        if (nDepth == CStreamPSRead::kMaxNesting) {
            EXPECT_EQ(err, nullptr) << detail;
            EXPECT_EQ(objects.size(), static_cast<size_t>(nDepth));
        } else {
            EXPECT_EQ(err, g_szPersistError);
            EXPECT_EQ(detail, "Persist Error -> objects nested more than 256 deep");
        }
        for (IPersistent* p : objects)
            delete p;
    }
}

TEST_F(crPersistStream, LongRecordsAreWholeInTheBlockWhenTheOutermostCallReturns)
{
    // A record of about 25 KB (bytes, then 16-bit values, some of which
    // straddle the writer's and the reader's buffer boundaries) holding one
    // of 40 KB, whose byte run is larger than either buffer.
    Blob child, root;
    root.m_Bytes.resize(5001);
    child.m_Bytes.resize(40001);
    // Adding the length makes the two runs differ from the first byte on, 0x89 for 5001 and 0x41
    // for 40001, so data put in the wrong object is noticed.
    for (std::vector<uint8_t>* pBytes : {&root.m_Bytes, &child.m_Bytes})
        for (size_t i = 0; i < pBytes->size(); ++i)
            (*pBytes)[i] = (uint8_t)(i * 31 + pBytes->size());
    // The values begin after 4 + 4 + 5001 + 4 = 5013 bytes. That offset is odd, so a 16-bit value
    // can fall across a boundary at an even offset.
    root.m_Words.resize(10001);
    for (size_t i = 0; i < root.m_Words.size(); ++i)
        root.m_Words[i] = (uint16_t)(i * 2654435761u >> 7);
    root.m_pNext = &child;

    std::vector<uint8_t> expected = Tag("tblb") + U32(5001) + root.m_Bytes + U32(10001);
    for (uint16_t n : root.m_Words) {
        expected.push_back((uint8_t)n);
        expected.push_back((uint8_t)(n >> 8));
    }
    expected = expected + Tag("tblb") + U32(40001) + child.m_Bytes + U32(0) + U32(kPersistTagNull);
    {
        // While the writer lives the block may hold spare room at its end.
        auto written = [this](size_t nSize) {
            std::vector<uint8_t> v = Bytes();
            // The length is capped at what the block holds, so too little data shows up as a
            // mismatch and not as a read past the end.
            return std::vector<uint8_t>(v.begin(), v.begin() + std::min(nSize, v.size()));
        };
        RCPtr<IPersistStream> w = Writer();
        IPersistent* p = &root;
        ASSERT_EQ(w->PersistPointer(p), nullptr);
        // The writer is still alive at this point, so its buffer must have been emptied when
        // PersistPointer returned and not only on destruction.
        EXPECT_EQ(written(expected.size()), expected);
        int32_t n = -2;
        ASSERT_EQ(w->PersistInt32(n), nullptr);
        EXPECT_EQ(written(expected.size() + 4), expected + U32(0xFFFFFFFE));
    }
    const std::vector<uint8_t> bytes = Bytes();
    ASSERT_EQ(bytes, expected + U32(0xFFFFFFFE));

    // Through the block's own stream and through one that does not know its
    // end; and cut one byte short, which fails in the last field.
    for (bool bEndless : {false, true}) {
        // The cut takes one byte from the final 32-bit value. Both objects therefore still read
        // whole, and the bounded stream has 3 bytes left instead of 4.
        for (size_t nCut : {size_t(0), size_t(1)}) {
            SCOPED_TRACE(testing::Message() << "endless " << bEndless << ", cut " << nCut);
            RCPtr<IPersistStream> r;
            if (bEndless) {
                m_pBlock->SetSize((uint32_t)(bytes.size() - nCut));
                // Built directly because CreatePersistStream takes a block, not a stream.
                r = new CStreamPSRead(new EndlessRead(m_pBlock));
            } else {
                r = ReaderOf(std::vector<uint8_t>(bytes.begin(), bytes.end() - nCut));
            }
            IPersistent* p = nullptr;
            ASSERT_EQ(r->PersistPointer(p), nullptr);
            auto* pRoot = static_cast<Blob*>(p);
            auto* pChild = static_cast<Blob*>(pRoot->m_pNext);
            EXPECT_EQ(pRoot->m_Bytes, root.m_Bytes);
            EXPECT_EQ(pRoot->m_Words, root.m_Words);
            EXPECT_EQ(pChild->m_Bytes, child.m_Bytes);
            EXPECT_EQ(pChild->m_pNext, nullptr);
            // Blob does not delete the object it points to, so both are deleted one by one.
            delete pChild;
            delete pRoot;
            EXPECT_EQ(r->GetBytesLeft(), bEndless ? UINT64_MAX : 4 - nCut);
            int32_t n = 0;
            if (nCut) {
                EXPECT_EQ(r->PersistInt32(n), g_szBlockError);
                continue;
            }
            ASSERT_EQ(r->PersistInt32(n), nullptr);
            EXPECT_EQ(n, -2);
            uint8_t nMore = 0;
            EXPECT_EQ(r->PersistUInt8(nMore), g_szBlockError);
        }
    }
}

TEST_F(crPersistStream, AFailedWriteFailsTheCallAndEveryLaterOne)
{
    // 8 bytes of room: the record (tag, value, null pointer) needs 10.
    uint8_t memory[8] = {};
    // Replaces the growable block from SetUp with one over fixed memory that cannot be enlarged.
    ASSERT_EQ(CreateStaticMemBlock(m_pBlock, memory, sizeof memory), nullptr);
    RCPtr<IPersistStream> w = Writer();
    Leaf leaf;
    leaf.m_nValue = 3;
    IPersistent* p = &leaf;
    EXPECT_EQ(w->PersistPointer(p), g_szMemBlockNotSizable);
    uint8_t n = 1;
    // The writer holds on to its first error: even a single byte is refused with the same result,
    // whatever room is left.
    EXPECT_EQ(w->PersistUInt8(n), g_szMemBlockNotSizable);
    EXPECT_EQ(w->PersistBytes(&n, 1), g_szMemBlockNotSizable);
}
