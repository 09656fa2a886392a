// Localised texts: the bracketed text form and parameter substitution.
//
// Every text that reaches the player is written as "[[ID][text][context]]":
// an identifier, the text in the source language and a hint for the
// translators. The translation tables live in the scripts' data; the base
// library only hands a bracketed text to a translator that the script host
// installs (SetTranslateTextHook), which calls the scripts' TranslateText.
//
// On top of that, translated formats carry numbered parameters so that a
// translator may reorder them: '%', an optional 0x7F, a letter, then the
// parameter number N >= 1 (0x7F may stand before the number and before any
// digit). d/D and r/R insert the parameter as it is, s/S insert it
// translated; "%%" is one '%'. 0x7F is an invisible marker around
// parameters: one 0x7F at the end of the text built so far is dropped
// before a parameter is inserted.
//
// Translation never fails visibly: a failing translator gives the empty
// text, an unbracketed format comes back as "[[NOT_IN_BRACKETS][...][]]" and
// a malformed format as the "Wrong formatting" text.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace ZUB {

class ITranslationTable {
public:
    virtual ~ITranslationTable() = default;
    // The translation of a bracketed text; empty when the translator fails
    // or gives no string.
    virtual void Translate(std::string& out, const char* szText) = 0;
    // As Translate, but the empty text comes back empty without asking.
    virtual void TranslateCStr(std::string& out, const char* szText) = 0;
    // CollectFormatParams over the variadic arguments, then
    // TranslateFormatted with this table.
    virtual void TranslateFormat(std::string& out, const char* szFormat, ...) = 0;
    // The alternate-language setting.
    virtual void SetOption(int32_t nValue) = 0;
};

class CTranslationTable : public ITranslationTable {
public:
    void Translate(std::string& out, const char* szText) override;
    void TranslateCStr(std::string& out, const char* szText) override;
    void TranslateFormat(std::string& out, const char* szFormat, ...) override;
    void SetOption(int32_t nValue) override { m_nAltLanguage = nValue; }
    int32_t GetOption() const { return m_nAltLanguage; }

private:
    int32_t m_nAltLanguage = 0;
};

// The translator behind every table: true with the translated text in out,
// false when the scripts could not answer. The script host installs it;
// without one every translation is empty.
using TranslateTextHook = bool (*)(const char* szText, std::string& out);
void SetTranslateTextHook(TranslateTextHook hook);

extern ITranslationTable* g_pTranslationTable;
extern bool g_bAltLanguage;

// Replaces the global table by a new one with setting 0.
void CreateTranslationTable();
void DestroyTranslationTable();

void SetAltLanguage(bool bValue);
bool GetAltLanguage();

// "[[", "][", a later "][" and a later "]]" (first "[[", first "][", last
// "][", last "]]" in strictly increasing positions); the empty text counts.
bool IsBracketedText(const char* szText);

// Slot Translate of the global table; empty without a table.
std::string TranslateString(const char* szText);
std::string TranslateString(const std::string& text);

// The parameters of an untranslated format read from variadic arguments:
// parameter N is read as an int (printed "%d") when the last reference to N
// uses d or D, otherwise as a C string (null reads as empty). A malformed
// reference gives no parameters at all.
std::vector<std::string> CollectFormatParams(const char* szFormat, va_list args);

// The format translated through the table and its references replaced.
std::string TranslateFormatted(const char* szFormat, ITranslationTable* pTable,
                               const std::vector<std::string>& params);

// TranslateFormatted through the global table.
std::string TranslateFormatV(const char* szFormat, ...);
std::string TranslateFormatParams(const char* szFormat, const std::vector<std::string>& params);

// "format@@@param1@@@param2...": every "%d" of the format becomes "%r",
// the other parts are its parameters (at most ten).
std::string TranslateTupleText(const char* szText);

} // namespace ZUB
