// The cost of a string-library pattern call, counted before the call runs.
//
// The library's matcher backtracks: a lazy or repeated item over a long
// subject ("(".-b") over 100 KB) or a row of optional items can take
// minutes in one C call, where no instruction hook reaches. These
// functions walk the pattern over the subject the way the library's
// matcher does, counting its steps, and give up once the count passes a
// budget; the caller then refuses the call instead of running it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZOK {

// What the walk answers when the budget ran out.
constexpr int64_t kPatternOverBudget = -1;

// Steps of string.find / string.match of pattern p over subject s from
// the 0-based position nInit (already clipped to the subject), of one
// string.gmatch step from nInit, or of string.gsub with at most nMaxMatches
// replacements, whose count goes to *pMatches when given. A pattern the
// library would refuse as malformed or too complex ends the walk early:
// the library raises its own error.
enum class PatternWalk { kFindOrMatch, kGmatchStep, kGsub };
int64_t CountPatternSteps(PatternWalk walk, const char* s, size_t nSubject, const char* p, size_t nPattern,
                          size_t nInit, int64_t nMaxMatches, int64_t nBudget, int64_t* pMatches = nullptr);

// Steps of a plain search (string.find with plain set, or a pattern
// without special characters): the bytes compared in the worst case.
int64_t CountPlainFindSteps(size_t nSubject, size_t nNeedle, size_t nInit);

} // namespace ZOK
