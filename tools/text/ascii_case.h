// Case folding of ASCII letters, the one rule the platform applies to the
// names it matches without regard to case (resource types and names, file
// names in the workspace, version-text keys): A-Z and a-z pair up, every
// other character stays as it is. Works on 8-bit and UTF-16 text alike.
#pragma once

#include <string>
#include <string_view>

namespace packboot {

// c with a-z turned to A-Z.
template <class Char>
constexpr Char UpperAscii(Char c)
{
    return c >= Char('a') && c <= Char('z') ? Char(c - Char('a') + Char('A')) : c;
}

// c with A-Z turned to a-z.
template <class Char>
constexpr Char LowerAscii(Char c)
{
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

inline std::string UpperAscii(std::string text)
{
    for (char& c : text)
        c = UpperAscii(c);
    return text;
}

inline std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

// True when a and b are the same text once their ASCII letters are folded.
template <class Char>
constexpr bool EqualIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return EqualIgnoringAsciiCase<char>(a, b);
}

}  // namespace packboot
