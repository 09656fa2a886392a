/*
 * Tests the XML parser through the events it sends to a reader, and the XML writer through the
 * bytes it puts on a stream. A recording reader turns each event into a line, so a parse is
 * compared as one list of strings, and it can also refuse an event to end the parse. An in-memory
 * stream plays the same part for the writer and can be made to fail. One test joins both sides by
 * parsing what was written.
 */
#include "ZUB/core/crXml.h"

#include "ZUB/fs/fsBlockStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ZUB::ErrorCategory;
using ZUB::IXmlElement;
using ZUB::RCPtr;

// The text's bytes as a block; the text must outlive it.
RCPtr<ZUB::IBlock> BlockOf(const std::string& text)
{
    RCPtr<ZUB::IBlock> pBlock;
    // The const_cast only satisfies the parameter type. EXPECT is used because ASSERT returns
    // without a value, which does not compile in a function that returns a pointer.
    EXPECT_EQ(ZUB::CreateStaticMemBlock(pBlock, const_cast<char*>(text.data()), static_cast<uint32_t>(text.size())),
              nullptr);
    return pBlock;
}

// Records every event as a line of text; can stop the parse at a chosen event.
struct Recorder : ZUB::IXmlReader {
    std::vector<std::string> events;
    // Zero-based index of the event to refuse; -1 matches none, as indexes start at 0.
    int nFailAt = -1;
    // Tests compare this by pointer, so the parser has to hand back the very same category and not
    // a copy of its text.
    ErrorCategory failure = "Reader Says No";

    ErrorCategory Event(const std::string& text)
    {
        // The event is stored before the check, so a refused event is still in the list and the
        // list's size is nFailAt + 1.
        events.push_back(text);
        return static_cast<int>(events.size()) - 1 == nFailAt ? failure : nullptr;
    }
    ErrorCategory OnElementStart(IXmlElement* p) override
    {
        std::string text = std::string("start ") + p->GetName();
        for (int i = 0; i < p->GetAttributeCount(); ++i)
            text += std::string(" ") + p->GetAttributeName(i) + "=" + p->GetAttributeValue(i);
        return Event(text);
    }
    // Text is recorded here and not at the start, because an element's text is complete only when
    // it ends. The root has no parent, so its line lacks the " in " part.
    ErrorCategory OnElementEnd(IXmlElement* p) override
    {
        return Event(std::string("end ") + p->GetName() + " [" + p->GetText() + "]" +
                     (p->GetParent() ? std::string(" in ") + p->GetParent()->GetName() : ""));
    }
};

// Runs one parse with a new parser. Passing ppParser keeps that parser alive after the call, so
// that the test can ask it for the error text and position.
ErrorCategory Parse(const std::string& text, ZUB::IXmlReader& reader, RCPtr<ZUB::IXmlParser>* ppParser = nullptr)
{
    RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    ErrorCategory err = pParser->Parse(BlockOf(text), &reader);
    if (ppParser)
        *ppParser = pParser;
    return err;
}

TEST(XmlParser, ReportsElementsInOrderWithTextParentsAndAttributes)
{
    Recorder reader;
    RCPtr<ZUB::IXmlParser> pParser;
    ASSERT_EQ(Parse("<?xml version=\"1.0\"?>\n<a k=\"v\" n='2'> x <b>y</b> z<c/></a>", reader, &pParser), nullptr);
    // An element's text leaves out its children's: a has " x " before b and " z" after it, which
    // join to " x  z" with two spaces. After a successful parse the error string is null and the
    // position is -1.
    EXPECT_EQ(reader.events, (std::vector<std::string>{"start a k=v n=2", "start b", "end b [y] in a", "start c",
                                                       "end c [] in a", "end a [ x  z]"}));
    EXPECT_EQ(pParser->GetErrorString(), nullptr);
    EXPECT_EQ(pParser->GetErrorLine(), -1);
    EXPECT_EQ(pParser->GetErrorColumn(), -1);
}

TEST(XmlParser, AttributesReadAsNumbersAndInternedNames)
{
    struct : ZUB::IXmlReader {
        ErrorCategory OnElementStart(IXmlElement* p) override
        {
            static const ZUB::InternedStr s_Comma("comma"), s_Point("point"), s_Int("int"), s_Missing("missing");
            EXPECT_EQ(p->GetNameID(), ZUB::InternedStr("e"));
            // A decimal comma is accepted as well as a point, so "1,5" reads as 1.5.
            EXPECT_EQ(p->GetAttributeFloat(s_Comma), 1.5f);
            EXPECT_EQ(p->GetAttributeFloat(s_Point), -2.25f);
            EXPECT_EQ(p->GetAttributeFloat(s_Missing), 0.0f);
            EXPECT_EQ(p->GetAttributeInt(s_Int), 42);
            EXPECT_EQ(p->GetAttributeInt(s_Missing), 0);
            EXPECT_EQ(p->GetAttribute(s_Missing), nullptr);
            EXPECT_EQ(p->GetAttributeString(s_Missing), "");
            EXPECT_EQ(p->GetAttributeString(s_Int), "42");
            EXPECT_EQ(p->GetAttributeNameID(0), s_Comma);
            // The element has three attributes, so 3 and -1 are the nearest indexes outside the
            // range. They give an empty interned name or a null pointer, and a missing name reads
            // as 0 or as an empty string.
            EXPECT_EQ(p->GetAttributeNameID(3), ZUB::InternedStr());
            EXPECT_EQ(p->GetAttributeNameID(-1), ZUB::InternedStr());
            EXPECT_EQ(p->GetAttributeName(3), nullptr);
            EXPECT_EQ(p->GetAttributeValue(-1), nullptr);
            EXPECT_STREQ(p->GetAttribute(s_Point), "-2.25");
            ++nSeen;
            return nullptr;
        }
        ErrorCategory OnElementEnd(IXmlElement* p) override { return nullptr; }
        int nSeen = 0;
    } reader;
    RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    ASSERT_EQ(pParser->Parse(BlockOf("<e comma=\"1,5\" point=\"-2.25\" int=\"42\"/>"), &reader), nullptr);
    // The checks above sit inside a callback and would be skipped without notice if it were not
    // called; this count proves that it ran once.
    EXPECT_EQ(reader.nSeen, 1);
}

TEST(XmlParser, MalformedDocumentsGiveTheirCategoryAndPosition)
{
    struct Case {
        const char* text;
        const char* category;
    } cases[] = {
        {"", "XML No Elements"},
        {"   ", "XML No Elements"},
        {"<a>", "XML No Elements"},
        {"<a>\n</b>", "XML Tag Mismatch"},
        {"<a/><b/>", "XML Junk After Doc Element"},
        {"<a x='1' x='2'/>", "XML Duplicate Attribute"},
        {"<a>&nope;</a>", "XML Undefined Entity"},
        {"<a>&#0;</a>", "XML Bad Char Ref"},
        {"<a <b>", "XML Invalid Token"},
        {"<a>\xFF</a>", "XML Invalid Token"},
        {"<a><![CDATA[x</a>", "XML Unclosed CData Section"},
        // Entity expansion far beyond the document's size: expat's
        // amplification limit, a code without a category of its own.
        {"<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><a>&f;</a>",
         "XML Error"},
    };
    for (const Case& c : cases) {
        Recorder reader;
        RCPtr<ZUB::IXmlParser> pParser;
        ErrorCategory err = Parse(c.text, reader, &pParser);
        ASSERT_NE(err, nullptr) << c.text;
        EXPECT_STREQ(err, c.category) << c.text;
        // The last error text is the category, an arrow and a detail part, which has a fixed
        // filler when there is no detail. It is read before the next case parses and sets it anew.
        EXPECT_EQ(std::string(ZUB::GetLastErrorText()), std::string(c.category) + " -> no other information available");
        // Every code has a text, those beyond the first forty included.
        ASSERT_NE(pParser->GetErrorString(), nullptr) << c.text;
        EXPECT_GT(std::strlen(pParser->GetErrorString()), 0u) << c.text;
        EXPECT_GE(pParser->GetErrorLine(), 1);
        EXPECT_GE(pParser->GetErrorColumn(), 0);
    }

    Recorder reader;
    RCPtr<ZUB::IXmlParser> pParser;
    Parse("<a>\n</b>", reader, &pParser);
    // Lines count from 1 and columns from 0. The mismatch is placed at the name b, which follows
    // the two characters of "</", hence column 2.
    EXPECT_EQ(pParser->GetErrorLine(), 2);
    EXPECT_EQ(pParser->GetErrorColumn(), 2);
}

TEST(XmlParser, AReaderErrorEndsTheParseAtOnce)
{
    // Index 0 refuses the start of a; index 2 refuses the end of b, after the starts of a and b.
    // Both kinds of callback are covered this way.
    for (int nFailAt : {0, 2}) {
        Recorder reader;
        reader.nFailAt = nFailAt;
        RCPtr<ZUB::IXmlParser> pParser;
        EXPECT_EQ(Parse("<a><b/><c/></a>", reader, &pParser), reader.failure);
        EXPECT_EQ(static_cast<int>(reader.events.size()), nFailAt + 1);
        // The refusal is the reader's error and not a fault in the document, so the parser has no
        // error text or position to give.
        EXPECT_EQ(pParser->GetErrorString(), nullptr);
        EXPECT_EQ(pParser->GetErrorLine(), -1);
    }
}

TEST(XmlParser, NestingIsRefusedBeyondTheDepthLimit)
{
    const auto Nested = [](size_t nDepth) {
        std::string text;
        for (size_t i = 0; i < nDepth; ++i)
            text += "<e>";
        for (size_t i = 0; i < nDepth; ++i)
            text += "</e>";
        return text;
    };
    Recorder atLimit;
    EXPECT_EQ(Parse(Nested(ZUB::kMaxXmlDepth), atLimit), nullptr);
    // Each element gives a start and an end event, hence twice the depth.
    EXPECT_EQ(atLimit.events.size(), 2 * ZUB::kMaxXmlDepth);
    // One more, or a million opening tags, stop at the element past the
    // limit, which the reader never sees.
    std::string openOnly;
    for (int i = 0; i < 1000000; ++i)
        openOnly += "<e>";
    // In both texts the reader sees one start for each allowed level and no end. The second has no
    // closing tags at all, yet the depth error is returned because the parse stops long before the
    // text runs out.
    for (const std::string& text : {Nested(ZUB::kMaxXmlDepth + 1), openOnly}) {
        Recorder reader;
        EXPECT_STREQ(Parse(text, reader), "XML Stack Error");
        EXPECT_EQ(reader.events.size(), ZUB::kMaxXmlDepth);
    }
}

TEST(XmlParser, NullArgumentsAreRefused)
{
    Recorder reader;
    RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    EXPECT_STREQ(pParser->Parse(RCPtr<ZUB::IBlock>(), &reader), "XML Invalid Pointer");
    EXPECT_STREQ(pParser->Parse(BlockOf("<a/>"), nullptr), "XML Invalid Pointer");
    // Code 27 has a category of its own, while 0 and 28 get the general one.
    EXPECT_STREQ(ZUB::XmlErrorCategory(0), "XML Error");
    EXPECT_STREQ(ZUB::XmlErrorCategory(28), "XML Error");
    EXPECT_STREQ(ZUB::XmlErrorCategory(27), "XML Unbound Prefix");
}

// A stream into a string that fails from its nFailAfter-th write on.
struct StringStream : ZUB::IWriteStream, ZUB::CRefCounted {
    std::string text;
    int nFailAfter = -1;
    int nWrites = 0;
    ErrorCategory Write(const void* p, uint32_t n) override
    {
        // A refused write is neither counted nor appended, so the text holds just what was
        // accepted. With -1 no write is refused, and setting the limit to the current nWrites
        // makes the next one fail.
        if (nFailAfter >= 0 && nWrites >= nFailAfter)
            return ZUB::SetError("Disk Full", "test");
        ++nWrites;
        text.append(static_cast<const char*>(p), n);
        return nullptr;
    }
    ErrorCategory Skip(uint32_t) override { return nullptr; }
};

TEST(XmlWriter, IndentsChildrenAndClosesEmptyElements)
{
    RCPtr<StringStream> pStream(new StringStream);
    RCPtr<ZUB::IXmlWriter> pWriter;
    ZUB::CreateXmlWriter(pWriter, pStream);
    ASSERT_EQ(pWriter->WriteHeader(), nullptr);
    ASSERT_EQ(pWriter->BeginElement("a"), nullptr);
    ASSERT_EQ(pWriter->WriteAttribute("x", 1), nullptr);
    ASSERT_EQ(pWriter->WriteElement("b", 5), nullptr);
    ASSERT_EQ(pWriter->BeginElement(ZUB::InternedStr("c")), nullptr);
    ASSERT_EQ(pWriter->EndElement(), nullptr);
    ASSERT_EQ(pWriter->BeginElement(std::string("d")), nullptr);
    ASSERT_EQ(pWriter->WriteAttribute(ZUB::InternedStr("f"), 1.5f), nullptr);
    ASSERT_EQ(pWriter->WriteText("t"), nullptr);
    ASSERT_EQ(pWriter->WriteElement(ZUB::InternedStr("e"), std::string("v")), nullptr);
    ASSERT_EQ(pWriter->EndElement(), nullptr);
    ASSERT_EQ(pWriter->EndElement(), nullptr);
    // Children go on new lines with one tab per level until text is written: d holds "t", so e
    // follows directly and d's end tag stays on the same line. Added whitespace there would become
    // part of the text. Floats have six decimals.
    EXPECT_EQ(pStream->text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<a x=\"1\">\n\t<b>5</b>\n\t<c/>\n\t<d f=\"1.500000\">t<e>v</e></d>\n</a>");
}

TEST(XmlWriter, EscapesNamesAndAttributeValuesButNotText)
{
    // Line breaks, quotes and backslashes get backslash escapes, while '<', '>' and '&' become XML
    // entities. A double quote turns into an escaped apostrophe, so it can't end the attribute
    // value.
    EXPECT_EQ(ZUB::XmlEscape("a\nb\rc\"d\\e<f>g&h"), "a\\nb\\rc\\'d\\\\e&lt;f&gt;g&amp;h");
    RCPtr<StringStream> pStream(new StringStream);
    RCPtr<ZUB::IXmlWriter> pWriter;
    ZUB::CreateXmlWriter(pWriter, pStream);
    pWriter->BeginElement("n");
    pWriter->WriteAttribute("q", "say \"hi\" & <go>");
    // Text goes out exactly as given, so markup in it becomes part of the document; a caller with
    // plain text has to escape it first.
    pWriter->WriteText("<raw/>");
    pWriter->EndElement();
    EXPECT_EQ(pStream->text, "<n q=\"say \\'hi\\' &amp; &lt;go&gt;\"><raw/></n>");
}

TEST(XmlWriter, WrittenDocumentParsesBack)
{
    RCPtr<StringStream> pStream(new StringStream);
    RCPtr<ZUB::IXmlWriter> pWriter;
    ZUB::CreateXmlWriter(pWriter, pStream);
    pWriter->WriteHeader();
    pWriter->BeginElement("realms");
    pWriter->BeginElement("realm");
    pWriter->WriteAttribute("name", "North & South");
    pWriter->WriteAttribute("size", 2.5f);
    pWriter->EndElement();
    pWriter->WriteElement("count", 1);
    pWriter->EndElement();

    Recorder reader;
    ASSERT_EQ(Parse(pStream->text, reader), nullptr);
    // The ampersand is written as an entity and read back as one character. The writer's
    // indentation returns as text of realms: a newline and tab before each of the two children,
    // then a newline before the end tag.
    EXPECT_EQ(reader.events, (std::vector<std::string>{"start realms", "start realm name=North & South size=2.500000",
                                                       "end realm [] in realms", "start count",
                                                       "end count [1] in realms", "end realms [\n\t\n\t\n]"}));
}

TEST(XmlWriter, AStreamFailureIsReturnedAndLeavesTheTagOpen)
{
    RCPtr<StringStream> pStream(new StringStream);
    RCPtr<ZUB::IXmlWriter> pWriter;
    ZUB::CreateXmlWriter(pWriter, pStream);
    ASSERT_EQ(pWriter->BeginElement("a"), nullptr);
    pStream->nFailAfter = pStream->nWrites;
    // Starting b first has to finish a's open tag with '>', and that write fails. The writer must
    // then keep a as the current element and not enter b, or the EndElement below would close the
    // wrong one.
    EXPECT_STREQ(pWriter->BeginElement("b"), "Disk Full");
    pStream->nFailAfter = -1;
    // The '>' of a was never written, so ending it writes "/>".
    ASSERT_EQ(pWriter->EndElement(), nullptr);
    EXPECT_EQ(pStream->text, "<a/>");
}

} // namespace
