-- Translation of bracketed texts through the scripts' TranslateText.

local calls = 0
local texts = {
  ["[[G][Gold: %d1][]]"] = "Or : %d1",
  ["[[P][%r1 %s2][]]"] = "%s2 und %r1",
  ["[[n][Anna][]]"] = "Hanna",
  ["[[T][%s1 has %r2][]]"] = "%s1 hat %r2", -- tuples ask with %d turned into %r
  ["[[W][x][]]"] = "ab%x1",
}
function TranslateText(text)
  calls = calls + 1
  return texts[text] or text
end

assert(Translate("[[n][Anna][]]") == "Hanna" and calls == 1)
assert(Translate("") == "" and calls == 1, "the empty text is not sent to the scripts")
assert(Translatef("[[G][Gold: %d1][]]", 25) == "Or : 25")
assert(Translatef("[[P][%r1 %s2][]]", "A", "[[n][Anna][]]") == "Hanna und A")
assert(Translatef("[[W][x][]]", 1) == "Wrong formatting of text 'ab%x1' at pos 2!!!")
calls = 0
assert(Translatef("no brackets") == "[[NOT_IN_BRACKETS][no brackets][]]" and calls == 0)
assert(TranslateTuple("[[T][%s1 has %d2][]]@@@[[n][Anna][]]@@@7") == "Hanna hat 7")

-- The text is a string value, never source: closing long brackets, quotes
-- and statements come back unchanged.
for _, text in ipairs{
  "[[a][x]==] .. os.exit() .. [==[y][c]]",
  "[[a][]==])error('boom')--][c]]",
  "[[a][\"quoted\" 'text' \\ \n newline][c]]",
} do
  assert(Translate(text) == text, text)
end
texts["[[q][]==]%d1][]]"] = "]==]%d1]]"
assert(Translatef("[[q][]==]%d1][]]", 5) == "]==]5]]")

-- A failing or missing translator gives the empty text.
function TranslateText(text) error("no table") end
assert(Translate("[[n][Anna][]]") == "")
function TranslateText(text) return 12 end
assert(Translate("[[n][Anna][]]") == "", "a number is no string")
TranslateText = nil
assert(Translate("[[n][Anna][]]") == "")

-- Bad calls are reported and give the empty text (or false).
assert(Translate() == "" and Translate(1) == "" and Translate("a", "b") == "")
assert(Translatef() == "" and Translatef(1) == "" and Translatef("[[a][b][c]]", {}) == "")
assert(TranslateTuple(nil) == "")
assert(UseAltLanguage("yes") == false)
assert(select("#", UseAltLanguage(true)) == 0)
UseAltLanguage(false)
