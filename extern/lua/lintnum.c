/*
** Integer arithmetic and numeral reading of the engine's Lua build, where
** lua_Number is a 32-bit int (see luaconf.h).
*/

#define LUA_CORE

#include <ctype.h>
#include <limits.h>
#include <math.h>

#include "luaconf.h"


int luai_intdiv (int a, int b) {
  if (b == 0) return 0;
  if (b == -1) return (int)(0u - (unsigned int)a);  /* INT_MIN / -1 wraps */
  return a / b;
}


int luai_intmod (int a, int b) {
  /* The -1 case is answered here because INT_MIN % -1 overflows in C; otherwise the result takes
     the sign of a, so -7 and 3 give -1. */
  if (b == 0 || b == -1) return 0;
  return a % b;
}


int luai_intpow (int a, int b) {
  double r = pow((double)a, (double)b);
  /* The bounds lie one beyond the int range because the cast truncates: 2147483647.5 still fits,
     2147483648.0 does not. */
  if (!(r > (double)INT_MIN - 1.0 && r < (double)INT_MAX + 1.0))
    return INT_MIN;  /* NaN, infinity or out of range */
  return (int)r;
}


static int hexvalue (int c) {
  /* Expects a character that passed isxdigit. */
  if (c >= '0' && c <= '9') return c - '0';
  return (tolower(c) - 'a') + 10;
}


int luai_str2int (const char *s, char **endptr) {
  const char *p = s;
  unsigned long long v = 0;
  int neg = 0, digits = 0;
  int result;
  while (isspace((unsigned char)*p)) p++;
  if (*p == '-') { neg = 1; p++; }
  else if (*p == '+') p++;
  /* Without a digit after the x, "0x" is read as decimal 0 and *endptr stops at the x. */
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      isxdigit((unsigned char)p[2])) {
    p += 2;
    while (isxdigit((unsigned char)*p)) {
      /* Once v passes 32 bits it stops growing, so it cannot overflow, but the remaining digits
         are still consumed. */
      if (v <= 0xFFFFFFFFull) v = v * 16 + (unsigned)hexvalue((unsigned char)*p);
      p++;
    }
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    result = (int)(unsigned int)v;
    if (neg) result = (int)(0u - (unsigned int)result);
  }
  else {
    while (isdigit((unsigned char)*p)) {
      if (v <= (unsigned long long)INT_MAX + 1) v = v * 10 + (unsigned)(*p - '0');
      digits++;
      p++;
    }
    if (*p == '.') {  /* the fraction is dropped: truncation toward zero */
      p++;
      /* Fraction digits count as digits, so ".5" is a valid 0 while "." alone fails. */
      while (isdigit((unsigned char)*p)) { digits++; p++; }
    }
    if (digits == 0) {
      *endptr = (char *)s;
      return 0;
    }
    if (neg)
      result = (v > (unsigned long long)INT_MAX + 1) ? INT_MIN
             : (int)(0u - (unsigned int)v);
    else
      result = (v > (unsigned long long)INT_MAX) ? INT_MAX : (int)v;
  }
  *endptr = (char *)p;
  return result;
}
