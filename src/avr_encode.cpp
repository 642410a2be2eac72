// The encoder: one table of formats, found by mnemonic and operand count. A format's pattern
// holds the instruction set manual's operand letters; each operand's value goes into its
// letter's places high bit first, which is how the manual scatters them (Rr in bits 9 and
// 3-0, the displacement q in bits 13, 11-10 and 2-0).

#include "avr_encode.hpp"

#include "avr_names.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

namespace tamsel {

namespace {

// Operand kinds, as the decoder's: 'r'/'R' any register; 'd'/'D' r16-r31; 'a'/'A' r16-r23;
// 'v'/'V' an even register; 'w' r24, r26, r28 or r30; 'M' an 8-bit constant, 'C' one that is
// complemented (cbr); 'K' 6-bit constant, 'P' 6-bit and 'p' 5-bit I/O address, 's' a bit
// number, 'E' a 4-bit round; 'i' a data address in the next word; 'e' X, Y or Z with + or -;
// 'b' Y or Z with a displacement; 'z' Z or Z+; 'Z' only Z+; 'Q' only Z; 'l' a 7-bit and 'L'
// a 12-bit relative target, 'h' a 22-bit absolute one; 'n' a whole word (.word).
struct Form {
    // Lower case, because encode_instruction lowers the typed mnemonic before it compares. Rows
    // may share a mnemonic if their operand counts differ, as lpm and spm do; of two rows alike in
    // both, the later one would never be chosen.
    const char* mnemonic;
    // One character is one operand, so the string's length is the count that encode_instruction
    // matches. It reads operands into an array of two, which a third kind would overrun.
    const char* operands;  // up to two kinds
    // The length divided by 16 is the instruction's length in words. A letter may run on into the
    // second word: call has 5 + 1 places for k in the first word and 16 in the second, 22 in all.
    const char* pattern;   // 16 or 32 characters; '-' and '+' are set by the pointer operand
    const char* letters;   // each operand's letter in the pattern ('.' none); a letter more
                           // than operands is filled by the last operand too (lsl: add Rd, Rd)
    const char* cycles;
    // False does not stop the encoding: the words are still worked out, but the result is marked
    // as lacking and is not ok.
    bool on_chip;
};

constexpr bool absent = false;

// Aliases have rows of their own with the same fixed bits: lsl beside add, brlo beside brcs, sbr
// beside ori. As an example of a row at work, "ldi r17, 0x5A" puts 0101 and 1010 in the K places
// and 17 - 16 = 0001 in the d places, which gives 1110 0101 0001 1010, or 0xE51A.
const Form forms[] = {
    {"clc", "", "1001010010001000", "", "1", true},
    {"clh", "", "1001010011011000", "", "1", true},
    {"cli", "", "1001010011111000", "", "1", true},
    {"cln", "", "1001010010101000", "", "1", true},
    {"cls", "", "1001010011001000", "", "1", true},
    {"clt", "", "1001010011101000", "", "1", true},
    {"clv", "", "1001010010111000", "", "1", true},
    {"clz", "", "1001010010011000", "", "1", true},
    {"sec", "", "1001010000001000", "", "1", true},
    {"seh", "", "1001010001011000", "", "1", true},
    {"sei", "", "1001010001111000", "", "1", true},
    {"sen", "", "1001010000101000", "", "1", true},
    {"ses", "", "1001010001001000", "", "1", true},
    {"set", "", "1001010001101000", "", "1", true},
    {"sev", "", "1001010000111000", "", "1", true},
    {"sez", "", "1001010000011000", "", "1", true},
    {"bset", "s", "100101000sss1000", "s", "1", true},
    {"bclr", "s", "100101001sss1000", "s", "1", true},
    {"icall", "", "1001010100001001", "", "3", true},
    {"ijmp", "", "1001010000001001", "", "2", true},
    {"lpm", "", "1001010111001000", "", "3", true},
    {"lpm", "rz", "1001000ddddd010+", "d.", "3", true},
    {"elpm", "", "1001010111011000", "", "", absent},
    {"elpm", "rz", "1001000ddddd011+", "d.", "", absent},
    {"nop", "", "0000000000000000", "", "1", true},
    {"ret", "", "1001010100001000", "", "4", true},
    {"reti", "", "1001010100011000", "", "4", true},
    {"sleep", "", "1001010110001000", "", "1", true},
    {"break", "", "1001010110011000", "", "", true},
    {"wdr", "", "1001010110101000", "", "1", true},
    {"spm", "", "1001010111101000", "", "", true},
    {"spm", "Z", "10010101111+1000", ".", "", absent},
    {"adc", "rR", "000111rdddddrrrr", "dr", "1", true},
    {"add", "rR", "000011rdddddrrrr", "dr", "1", true},
    {"and", "rR", "001000rdddddrrrr", "dr", "1", true},
    {"cp", "rR", "000101rdddddrrrr", "dr", "1", true},
    {"cpc", "rR", "000001rdddddrrrr", "dr", "1", true},
    {"cpse", "rR", "000100rdddddrrrr", "dr", "1/2/3", true},
    {"eor", "rR", "001001rdddddrrrr", "dr", "1", true},
    {"mov", "rR", "001011rdddddrrrr", "dr", "1", true},
    {"mul", "rR", "100111rdddddrrrr", "dr", "2", true},
    {"or", "rR", "001010rdddddrrrr", "dr", "1", true},
    {"sbc", "rR", "000010rdddddrrrr", "dr", "1", true},
    {"sub", "rR", "000110rdddddrrrr", "dr", "1", true},
    {"rol", "r", "000111rdddddrrrr", "dr", "1", true},
    {"lsl", "r", "000011rdddddrrrr", "dr", "1", true},
    {"tst", "r", "001000rdddddrrrr", "dr", "1", true},
    {"clr", "r", "001001rdddddrrrr", "dr", "1", true},
    {"andi", "dM", "0111KKKKddddKKKK", "dK", "1", true},
    {"ldi", "dM", "1110KKKKddddKKKK", "dK", "1", true},
    {"ori", "dM", "0110KKKKddddKKKK", "dK", "1", true},
    {"cpi", "dM", "0011KKKKddddKKKK", "dK", "1", true},
    {"sbci", "dM", "0100KKKKddddKKKK", "dK", "1", true},
    {"subi", "dM", "0101KKKKddddKKKK", "dK", "1", true},
    {"sbr", "dM", "0110KKKKddddKKKK", "dK", "1", true},
    {"cbr", "dC", "0111KKKKddddKKKK", "dK", "1", true},
    {"ser", "d", "11101111dddd1111", "d", "1", true},
    {"sbrc", "rs", "1111110rrrrr0bbb", "rb", "1/2/3", true},
    {"sbrs", "rs", "1111111rrrrr0bbb", "rb", "1/2/3", true},
    {"bld", "rs", "1111100ddddd0bbb", "db", "1", true},
    {"bst", "rs", "1111101ddddd0bbb", "db", "1", true},
    {"in", "rP", "10110AAdddddAAAA", "dA", "1", true},
    {"out", "Pr", "10111AArrrrrAAAA", "Ar", "1", true},
    {"adiw", "wK", "10010110KKddKKKK", "dK", "2", true},
    {"sbiw", "wK", "10010111KKddKKKK", "dK", "2", true},
    {"cbi", "ps", "10011000AAAAAbbb", "Ab", "2", true},
    {"sbi", "ps", "10011010AAAAAbbb", "Ab", "2", true},
    {"sbic", "ps", "10011001AAAAAbbb", "Ab", "1/2/3", true},
    {"sbis", "ps", "10011011AAAAAbbb", "Ab", "1/2/3", true},
    {"brcc", "l", "111101kkkkkkk000", "k", "1/2", true},
    {"brsh", "l", "111101kkkkkkk000", "k", "1/2", true},
    {"brcs", "l", "111100kkkkkkk000", "k", "1/2", true},
    {"brlo", "l", "111100kkkkkkk000", "k", "1/2", true},
    {"breq", "l", "111100kkkkkkk001", "k", "1/2", true},
    {"brge", "l", "111101kkkkkkk100", "k", "1/2", true},
    {"brhc", "l", "111101kkkkkkk101", "k", "1/2", true},
    {"brhs", "l", "111100kkkkkkk101", "k", "1/2", true},
    {"brid", "l", "111101kkkkkkk111", "k", "1/2", true},
    {"brie", "l", "111100kkkkkkk111", "k", "1/2", true},
    {"brlt", "l", "111100kkkkkkk100", "k", "1/2", true},
    {"brmi", "l", "111100kkkkkkk010", "k", "1/2", true},
    {"brne", "l", "111101kkkkkkk001", "k", "1/2", true},
    {"brpl", "l", "111101kkkkkkk010", "k", "1/2", true},
    {"brtc", "l", "111101kkkkkkk110", "k", "1/2", true},
    {"brts", "l", "111100kkkkkkk110", "k", "1/2", true},
    {"brvc", "l", "111101kkkkkkk011", "k", "1/2", true},
    {"brvs", "l", "111100kkkkkkk011", "k", "1/2", true},
    {"brbs", "sl", "111100kkkkkkksss", "sk", "1/2", true},
    {"brbc", "sl", "111101kkkkkkksss", "sk", "1/2", true},
    {"rcall", "L", "1101kkkkkkkkkkkk", "k", "3", true},
    {"rjmp", "L", "1100kkkkkkkkkkkk", "k", "2", true},
    {"call", "h", "1001010kkkkk111kkkkkkkkkkkkkkkkk", "k", "4", true},
    {"jmp", "h", "1001010kkkkk110kkkkkkkkkkkkkkkkk", "k", "3", true},
    {"asr", "r", "1001010ddddd0101", "d", "1", true},
    {"com", "r", "1001010ddddd0000", "d", "1", true},
    {"dec", "r", "1001010ddddd1010", "d", "1", true},
    {"inc", "r", "1001010ddddd0011", "d", "1", true},
    {"lsr", "r", "1001010ddddd0110", "d", "1", true},
    {"neg", "r", "1001010ddddd0001", "d", "1", true},
    {"pop", "r", "1001000ddddd1111", "d", "2", true},
    {"push", "r", "1001001rrrrr1111", "r", "2", true},
    {"ror", "r", "1001010ddddd0111", "d", "1", true},
    {"swap", "r", "1001010ddddd0010", "d", "1", true},
    {"movw", "vV", "00000001ddddrrrr", "dr", "1", true},
    {"muls", "dD", "00000010ddddrrrr", "dr", "2", true},
    {"mulsu", "aA", "000000110ddd0rrr", "dr", "2", true},
    {"fmul", "aA", "000000110ddd1rrr", "dr", "2", true},
    {"fmuls", "aA", "000000111ddd0rrr", "dr", "2", true},
    {"fmulsu", "aA", "000000111ddd1rrr", "dr", "2", true},
    {"sts", "ir", "1001001rrrrr0000kkkkkkkkkkkkkkkk", "kr", "2", true},
    {"lds", "ri", "1001000ddddd0000kkkkkkkkkkkkkkkk", "dk", "2", true},
    {"eicall", "", "1001010100011001", "", "", absent},
    {"eijmp", "", "1001010000011001", "", "", absent},
    {"des", "E", "10010100KKKK1011", "K", "", absent},
    {"lac", "Qr", "1001001rrrrr0110", ".r", "", absent},
    {"las", "Qr", "1001001rrrrr0101", ".r", "", absent},
    {"lat", "Qr", "1001001rrrrr0111", ".r", "", absent},
    {"xch", "Qr", "1001001rrrrr0100", ".r", "", absent},
    {"ldd", "rb", "10q0qq0ddddd-qqq", "dq", "2", true},
    {"ld", "re", "100-000ddddd----", "d.", "2", true},
    {"std", "br", "10q0qq1rrrrr-qqq", "qr", "2", true},
    {"st", "er", "100-001rrrrr----", ".r", "2", true},
    {".word", "n", "nnnnnnnnnnnnnnnn", "n", "", true},
};


// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char above 0x7F can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Text of nothing but white space gives "": the first loop then stops at e, and the second has
// nothing left to take off.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])) != 0) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])) != 0) --e;
    return s.substr(b, e - b);
}

// Where the character constant that starts at `i` (a quote) ends, as avr-as reads one: the
// quote, one character or a backslash and one, and a closing quote if one follows.
std::size_t after_character(const std::string& s, std::size_t i) {
    ++i;
    if (i < s.size() && s[i] == '\\') ++i;
    if (i < s.size()) ++i;
    if (i < s.size() && s[i] == '\'') ++i;
    return i;
}

// The text before the comment: avr-as's comments start at a ; outside a character.
std::string without_comment(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == ';') return s.substr(0, i);
        i = s[i] == '\'' ? after_character(s, i) : i + 1;
    }
    return s;
}

// White space dropped around + and -, so that ". + 4" and "Y + 2" read as ".+4" and "Y+2".
std::string tighten(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\'') {  // a character stays as it is
            const std::size_t end = after_character(s, i);
            out += s.substr(i, end - i);
            i = end - 1;
            continue;
        }
        const bool space = std::isspace(static_cast<unsigned char>(s[i])) != 0;
        if (space) {
            std::size_t j = i;
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])) != 0) ++j;
            const char before = out.empty() ? '\0' : out.back();
            const char after = j < s.size() ? s[j] : '\0';
            if (before == '+' || before == '-' || after == '+' || after == '-' || before == '\0' ||
                after == '\0') {
                i = j - 1;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string hex(std::int64_t n) {
    static const char digits[] = "0123456789ABCDEF";
    if (n < 0) return "-" + hex(-n);
    std::string s;
    // The test comes last so that 0 still gives one digit, "0x0".
    do {
        s.insert(s.begin(), digits[n % 16]);
        n /= 16;
    } while (n != 0);
    return "0x" + s;
}

// A number as avr-as reads one: decimal, 0x hex, 0b binary, a leading 0 octal, taken as 64
// bits (0xFFFFFFFFFFFFFFFF is -1). `big`: it does not fit in 64, where avr-as's arithmetic stops.
bool read_number(const std::string& s, std::int64_t& value, bool& big) {
    std::size_t i = 0;
    big = false;
    if (i == s.size()) return false;
    unsigned base = 10;
    if (s[i] == '0' && i + 1 < s.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
        if (c == 'x') {
            base = 16;
            i += 2;
        } else if (c == 'b') {
            base = 2;
            i += 2;
        } else {
            base = 8;
            i += 1;
        }
        if (i == s.size()) return false;
    }
    std::uint64_t n = 0;
    for (; i < s.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(s[i]));
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        if (digit >= base) return false;
        if (n > (UINT64_MAX - digit) / base) big = true;
        n = n * base + digit;
    }
    value = static_cast<std::int64_t>(n);
    return true;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// avr-as's operators that take an operand's byte: only as the whole operand, and only in
// ldi, cpi, subi, sbci, andi, ori and sbr; pm and gs (a word address) only in .word.
struct ByteOperator {
    const char* name;
    unsigned shift;  // the value is (x >> shift) & 0xFF, or x >> shift for pm and gs
    bool word;       // pm, gs
};
const ByteOperator byte_operators[] = {
    {"lo8", 0, false},     {"hi8", 8, false},     {"hh8", 16, false},    {"hlo8", 16, false},
    {"hhi8", 24, false},   {"pm_lo8", 1, false},  {"pm_hi8", 9, false},  {"pm_hh8", 17, false},
    {"pm", 1, true},       {"gs", 1, true},
};

const ByteOperator* byte_operator(const std::string& name) {
    const auto found = std::find_if(std::begin(byte_operators), std::end(byte_operators),
                                    [&name](const ByteOperator& o) { return name == o.name; });
    return found == std::end(byte_operators) ? nullptr : found;
}

// A register's number from its name (r0-r31 and XL-ZH, in either case), or -1.
std::int64_t register_number(const std::string& text) {
    const std::string t = lower(text);
    if (t.size() >= 2 && t[0] == 'r') {
        bool digits = t.size() <= 3;
        for (std::size_t i = 1; i < t.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(t[i])) != 0;
        if (digits && !(t.size() == 3 && t[1] == '0')) {
            const int n = std::stoi(t.substr(1));
            return n <= 31 ? n : -1;
        }
    }
    static const char* const halves[] = {"xl", "xh", "yl", "yh", "zl", "zh"};
    for (std::size_t k = 0; k < 6; ++k)
        if (t == halves[k]) return 26 + static_cast<std::int64_t>(k);
    return -1;
}

// An operand's value, read as avr-as reads an expression: numbers, characters, the chip's
// names, parentheses, unary - ~ ! +, and the binary operators at avr-as's levels, each left
// to right: * / % << >>, then | & ^ ! (a ! b is a | ~b, a ! ! b a ^ b), then + -, then == != <> < > <= >=
// (true is -1), then &&, then ||. The arithmetic is avr-as's 64 bits; where avr-as would wrap
// or warn (a value past 64 bits, a division by zero, a shift of 64 or more) it is refused.
struct Expression {
    std::int64_t value = 0;
    bool plain = true;      // a lone number
    std::string name;       // the first of the chip's names in it
    Name::Kind name_kind = Name::Kind::constant;
    std::int32_t name_value = 0;
    std::string warning;
};

class ExpressionReader {
public:
    ExpressionReader(const std::string& text, Expression& out) : s_(text), out_(out) {}

    // "" or why the text is no expression.
    std::string read() {
        std::int64_t v = 0;
        if (!lowest(v)) return error_;
        skip();
        if (i_ < s_.size()) return s_[i_] == ')' ? "a ) with no ( before it" : "\"" + s_.substr(i_) + "\" is left over after the expression";
        out_.value = v;
        return "";
    }

private:
    const std::string& s_;
    Expression& out_;
    std::size_t i_ = 0;
    std::string error_;

    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    void skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])) != 0) ++i_;
    }
    // Takes `op` if the text goes on with it (and not with a longer operator it begins).
    bool take(const char* op, const char* unless = "") {
        skip();
        const std::size_t n = std::char_traits<char>::length(op);
        if (s_.compare(i_, n, op) != 0) return false;
        if (*unless != '\0' && i_ + n < s_.size() && std::strchr(unless, s_[i_ + n]) != nullptr) return false;
        i_ += n;
        return true;
    }

    static bool add(std::int64_t a, std::int64_t b, std::int64_t& r) {
        if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b)) return false;
        r = a + b;
        return true;
    }
    static bool multiply(std::int64_t a, std::int64_t b, std::int64_t& r) {
        if (a != 0 && b != 0) {
            if (a == -1 || b == -1) {
                if (a == INT64_MIN || b == INT64_MIN) return false;
            } else if ((a > 0) == (b > 0) ? (a > 0 ? a > INT64_MAX / b : a < INT64_MAX / b)
                                          : (a > 0 ? b < INT64_MIN / a : a < INT64_MIN / b)) {
                return false;
            }
        }
        r = a * b;
        return true;
    }
    bool too_big() { return fail("the value goes past 64 bits, where avr-as wraps it round"); }

    bool lowest(std::int64_t& v) {
        if (!both(v)) return false;
        while (take("||")) {
            std::int64_t w = 0;
            if (!both(w)) return false;
            v = v != 0 || w != 0;
            out_.plain = false;
        }
        return true;
    }
    bool both(std::int64_t& v) {
        if (!compared(v)) return false;
        while (take("&&")) {
            std::int64_t w = 0;
            if (!compared(w)) return false;
            v = v != 0 && w != 0;
            out_.plain = false;
        }
        return true;
    }
    bool compared(std::int64_t& v) {
        if (!low(v)) return false;
        for (;;) {
            int op = 0;
            if (take("==")) op = 1;
            else if (take("!=") || take("<>")) op = 2;
            else if (take("<=")) op = 3;
            else if (take(">=")) op = 4;
            else if (take("<", "<")) op = 5;
            else if (take(">", ">")) op = 6;
            if (op == 0) return true;
            std::int64_t w = 0;
            if (!low(w)) return false;
            out_.plain = false;
            const bool truth[] = {false, v == w, v != w, v <= w, v >= w, v < w, v > w};
            v = truth[op] ? -1 : 0;
        }
    }
    bool low(std::int64_t& v) {
        if (!middle(v)) return false;
        for (;;) {
            const bool plus = take("+"), minus = !plus && take("-");
            if (!plus && !minus) return true;
            std::int64_t w = 0;
            if (!middle(w)) return false;
            out_.plain = false;
            if (plus ? !add(v, w, v) : (w == INT64_MIN || !add(v, -w, v))) return too_big();
        }
    }
    bool middle(std::int64_t& v) {
        if (!high(v)) return false;
        for (;;) {
            char op = 0;
            if (take("|", "|")) op = '|';
            else if (take("&", "&")) op = '&';
            else if (take("^")) op = '^';
            else if (take("!", "=")) op = take("!") ? '^' : '!';  // avr-as reads a ! ! b as a ^ b
            if (op == 0) return true;
            std::int64_t w = 0;
            if (!high(w)) return false;
            out_.plain = false;
            v = op == '|' ? (v | w) : op == '&' ? (v & w) : op == '^' ? (v ^ w) : (v | ~w);
        }
    }
    bool high(std::int64_t& v) {
        if (!unary(v)) return false;
        for (;;) {
            char op = 0;
            if (take("*")) op = '*';
            else if (take("/")) op = '/';
            else if (take("%")) op = '%';
            else if (take("<<")) op = '<';
            else if (take(">>")) op = '>';
            if (op == 0) return true;
            std::int64_t w = 0;
            if (!unary(w)) return false;
            out_.plain = false;
            if ((op == '/' || op == '%') && w == 0) return fail("a division by zero, which avr-as only warns of");
            if ((op == '/' || op == '%') && v == INT64_MIN && w == -1) return too_big();
            if ((op == '<' || op == '>') && (w < 0 || w > 63))
                return fail("a shift by " + std::to_string(w) + ", which avr-as only warns of: shift by 0 to 63");
            if (op == '*' && !multiply(v, w, v)) return too_big();
            if (op == '/') v /= w;
            if (op == '%') v %= w;
            if (op == '>') v = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) >> w);  // as avr-as: unsigned
            if (op == '<') {  // bits lost both as a signed and as an unsigned value are a wrap
                const std::uint64_t u = static_cast<std::uint64_t>(v) << w;
                const auto r = static_cast<std::int64_t>(u);
                if ((r >> w) != v && (u >> w) != static_cast<std::uint64_t>(v)) return too_big();
                v = r;
            }
        }
    }
    bool unary(std::int64_t& v) {
        skip();
        if (i_ < s_.size() && std::strchr("-~!+", s_[i_]) != nullptr) {
            const char op = s_[i_++];
            if (!unary(v)) return false;
            out_.plain = out_.plain && (op == '-' || op == '+');  // a signed number is still one
            if (op == '-') {
                if (v == INT64_MIN) return too_big();
                v = -v;
            } else if (op == '~') {
                v = ~v;
            } else if (op == '!') {
                v = v == 0;
            }
            return true;
        }
        return primary(v);
    }
    bool primary(std::int64_t& v) {
        skip();
        if (i_ == s_.size()) return fail("an operand is missing at the end");
        const char c = s_[i_];
        if (c == '(') {
            ++i_;
            out_.plain = false;
            if (!lowest(v)) return false;
            if (!take(")")) return fail("a ( with no ) after it");
            return true;
        }
        if (c == '\'') return character(v);
        const std::size_t start = i_;
        while (i_ < s_.size() && word_char(s_[i_])) ++i_;
        const std::string word = s_.substr(start, i_ - start);
        if (word.empty()) return fail("\"" + s_.substr(start) + "\" is no number");
        if (std::isdigit(static_cast<unsigned char>(word[0])) != 0) {
            bool big = false;
            if (!read_number(word, v, big)) return fail("\"" + word + "\" is no number (decimal, 0x hex, 0b binary or 0 octal)");
            if (big) return too_big();
            return true;
        }
        out_.plain = false;
        return named(word, v);
    }
    bool named(const std::string& word, std::int64_t& v) {
        skip();
        if (byte_operator(word) != nullptr && i_ < s_.size() && s_[i_] == '(')
            return fail(word + "() must be the whole operand: avr-as takes no arithmetic around it");
        // avr-libc's macros for them: _BV(bit) is 1 << bit, _SFR_IO_ADDR(register) with
        // __SFR_OFFSET 0 the register's value itself.
        if ((word == "_BV" || word == "_SFR_IO_ADDR") && i_ < s_.size() && s_[i_] == '(') {
            ++i_;
            if (!lowest(v)) return false;
            if (!take(")")) return fail("a ( with no ) after it");
            if (word == "_SFR_IO_ADDR") return true;
            if (v < 0 || v > 63) return fail("_BV(" + std::to_string(v) + "): a bit from 0 to 63");
            v = static_cast<std::int64_t>(std::uint64_t{1} << v);
            return true;
        }
        const Name* n = find_name(word);
        if (n != nullptr) {
            v = n->value;
            if (out_.name.empty()) {
                out_.name = n->name;
                out_.name_kind = n->kind;
                out_.name_value = n->value;
            }
            return true;
        }
        if (register_number(word) >= 0) return fail(word + " is a register, where a number belongs");
        for (std::size_t k = 0; k < name_count(); ++k)
            if (lower(name_at(k).name) == lower(word))
                return fail(word + " is no name of the ATmega328P's: avr-libc's names are written in capitals, " +
                            name_at(k).name);
        return fail(word + " is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the "
                    "field knows no labels");
    }
    // A character as avr-as reads it: 'c, with or without its closing quote; of the escapes
    // \b \f \n \r \t \\ \' \" its value, of any other the character after the backslash.
    bool character(std::int64_t& v) {
        out_.plain = false;
        std::size_t at = i_ + 1;
        if (at == s_.size()) return fail("a quote with no character after it");
        unsigned char ch = static_cast<unsigned char>(s_[at]);
        if (ch == '\\') {
            if (++at == s_.size()) return fail("a backslash with no character after it");
            ch = static_cast<unsigned char>(s_[at]);
            static const char from[] = "bfnrt\\'\"";
            static const char to[] = "\b\f\n\r\t\\'\"";
            const char* k = ch != 0 ? std::strchr(from, ch) : nullptr;
            if (k != nullptr) {
                ch = static_cast<unsigned char>(to[k - from]);
            } else if (ch < 0x80) {
                out_.warning = std::string("avr-as reads '\\") + static_cast<char>(ch) + "' as '" + static_cast<char>(ch) +
                               "', " + hex(ch) + ": it knows only the escapes \\b \\f \\n \\r \\t \\\\ \\' \\\"";
            }
        }
        if (ch >= 0x80) return fail("avr-as takes one byte between quotes, and this character is more than one");
        i_ = at + 1;
        if (i_ < s_.size() && s_[i_] == '\'') ++i_;
        v = ch;
        return true;
    }
};

// One operand, read: a register's number, a number, or a pointer's mode.
struct Operand {
    std::int64_t value = 0;
    unsigned pointer_bits = 0;  // bits 12 and 3-0 of ld/st, bit 3 of ldd/std, or the '+' bit
    bool plus = false;          // written with a +
    char pointer = 0;           // 'X', 'Y' or 'Z'
    Expression read;            // a number's expression: the chip's name in it, a warning
};

// The value of expression `text`: "" or the reason it has none.
std::string read_expression(const std::string& text, Expression& e) {
    return ExpressionReader(text, e).read();
}

// `text` as op(inner), the operator avr-as's for a byte of an address, and the whole operand.
const ByteOperator* as_byte_operator(const std::string& text, std::string& inner) {
    std::size_t i = 0;
    while (i < text.size() && word_char(text[i])) ++i;
    const ByteOperator* o = byte_operator(text.substr(0, i));
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    if (o == nullptr || i == text.size() || text[i] != '(' || text.back() != ')') return nullptr;
    int depth = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] == '\'') {
            k = after_character(text, k) - 1;
            continue;
        }
        depth += text[k] == '(' ? 1 : text[k] == ')' ? -1 : 0;
        if (depth == 0 && k + 1 != text.size()) return nullptr;  // op(...) is only part of it
    }
    inner = text.substr(i + 1, text.size() - i - 2);
    return o;
}

// How a form is written, for a reason that shows it.
std::string syntax(const Form& f) {
    std::string s = f.mnemonic;
    for (const char* k = f.operands; *k != '\0'; ++k) {
        s += k == f.operands ? " " : ", ";
        switch (*k) {
            case 'r': case 'd': case 'a': case 'v': case 'w': s += "Rd"; break;
            case 'R': case 'D': case 'A': case 'V': s += "Rr"; break;
            case 'M': case 'C': case 'K': case 'E': s += "K"; break;
            case 'P': case 'p': s += "A"; break;
            case 's': s += "b"; break;
            case 'i': s += "k"; break;
            case 'e': s += "X|Y|Z"; break;
            case 'b': s += "Y+q|Z+q"; break;
            case 'z': s += "Z|Z+"; break;
            case 'Z': s += "Z+"; break;
            case 'Q': s += "Z"; break;
            case 'l': case 'L': case 'h': s += "k"; break;
            case 'n': s += "word"; break;
            default: break;
        }
    }
    // A pair of general registers is already written Rd, Rr by the loop.
    if (f.operands[0] == 'r' && f.operands[1] == 'R') return s;
    // Rd for Rr where the register is the one source (push, out, st, sts).
    if (std::string(f.operands) == "Pr" || std::string(f.operands) == "ir" ||
        std::string(f.operands) == "er" || std::string(f.operands) == "br" ||
        std::string(f.operands) == "Qr" || std::string(f.mnemonic) == "push") {
        // The loop writes Rd for kind 'r' wherever it stands, so "sts k, Rd" becomes "sts k, Rr"
        // here. The last Rd is the one to change, as the register is the last operand in these
        // forms except out's, where it is last too.
        const std::size_t at = s.rfind("Rd");
        if (at != std::string::npos) s.replace(at, 2, "Rr");
    }
    return s;
}

// Reads register `text` for kind `kind`; "" or a reason.
std::string read_register(const std::string& text, char kind, const Form& f, Operand& op) {
    std::int64_t n = register_number(text);
    // avr-as takes a pointer's name for its low register where a pair goes (adiw, sbiw, movw).
    const std::string t = lower(text);
    if (n < 0 && (kind == 'w' || kind == 'v' || kind == 'V') && (t == "x" || t == "y" || t == "z"))
        n = 26 + 2 * (t[0] - 'x');
    if (n < 0)
        return "\"" + text + "\" is no register: " + f.mnemonic + " takes a register here (" + syntax(f) + ")";
    const std::string name = "r" + std::to_string(n);
    switch (kind) {
        case 'd': case 'D':
            if (n < 16) return std::string(f.mnemonic) + " takes r16 to r31, not " + name;
            break;
        case 'a': case 'A':
            if (n < 16 || n > 23) return std::string(f.mnemonic) + " takes r16 to r23, not " + name;
            break;
        case 'v': case 'V':
            if (n % 2 != 0)
                return std::string(f.mnemonic) + " takes an even register (r0, r2, ... r30), not " + name;
            break;
        case 'w':
            if (n < 24 || n % 2 != 0)
                return std::string(f.mnemonic) + " takes r24, r26, r28 or r30, not " + name;
            break;
        default: break;
    }
    op.value = n;
    return "";
}

// Gives, for example, "adiw's constant must be from 0 to 63 (0x3F): 64 is out of range".
std::string out_of_range(const Form& f, const char* what, const std::string& text, const std::string& range) {
    return std::string(f.mnemonic) + "'s " + what + " must be " + range + ": " + text + " is out of range";
}

// An operand as a reason shows it: its text, and its value where it is more than a number.
std::string shown(const std::string& text, const Expression& e) {
    if (e.plain) return text;
    return text + " (" + (e.name.empty() ? std::to_string(e.value) : hex(e.value)) + ")";
}

// Why `text` is no number, from the expression reader's `why`.
std::string no_number(const std::string& text, const std::string& why, const Form& f) {
    // A value that avr-as would wrap, or only warn of, is a number, but not one to keep.
    if (why.find("division by zero") != std::string::npos || why.find("a shift by") != std::string::npos ||
        why.find("past 64 bits") != std::string::npos)
        return "\"" + text + "\": " + why;
    const std::string alone = "\"" + text + "\" is no number";
    if (why.compare(0, alone.size(), alone) == 0) return alone + why.substr(alone.size()) + ": " + syntax(f);
    return alone + ": " + why;
}

// A target: .+N / .-N bytes from the next instruction, or a byte address. Gives the word
// offset from the next instruction (relative forms) or the word address (absolute ones).
std::string read_target(const std::string& text, char kind, const Form& f, std::int32_t address,
                        unsigned length, Operand& op, bool& relative_written) {
    // avr-as reads "." alone as the next instruction, as .+0, and .+N as . + (N).
    relative_written = !text.empty() && text[0] == '.';
    std::string no_target =
        "\"" + text + "\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address";
    if (relative_written && text.size() != 1 && text[1] != '+' && text[1] != '-') return no_target;
    const std::string why = read_expression(relative_written ? "0" + text.substr(1) : text, op.read);
    if (!why.empty())
        return no_target + (why.find("is no number (") != std::string::npos ? "" : " (" + why + ")");
    const std::int64_t n = op.read.value;
    if (n % 2 != 0)
        return std::string(f.mnemonic) + "'s target counts bytes and must be even: " + text + " is odd";
    if (!relative_written && n < 0)
        return std::string(f.mnemonic) + "'s target address must be 0 or more: " + text;
    const std::int64_t next = static_cast<std::int64_t>(address) + length;  // in words
    if (kind == 'h') {
        const std::int64_t target = relative_written ? next + n / 2 : n / 2;
        if (target < 0 || target > 0x3FFFFF)
            return out_of_range(f, "target", text, "a byte address from 0 to 0x7FFFFE");
        op.value = target;
        return "";
    }
    const std::int64_t offset = relative_written ? n / 2 : n / 2 - next;
    const std::int64_t reach = kind == 'l' ? 64 : 2048;
    if (offset < -reach || offset > reach - 1) {
        std::string s = std::string(f.mnemonic) + " reaches .-" + std::to_string(2 * reach) + " to .+" +
                        std::to_string(2 * (reach - 1)) + " (" + std::to_string(reach) + " words back, " +
                        std::to_string(reach - 1) + " forward): " + text;
        if (!relative_written)
            s += std::string(" is .") + (offset < 0 ? "-" : "+") + std::to_string(2 * (offset < 0 ? -offset : offset));
        return s + " from word " + hex(address);
    }
    op.value = offset;
    return "";
}

// For an I/O address out of range that a register's name gave: where that register is.
std::string beyond_io(char kind, const Expression& e) {
    const bool reg = e.name_kind == Name::Kind::reg8 || e.name_kind == Name::Kind::reg16;
    if ((kind != 'P' && kind != 'p') || e.name.empty() || !reg) return "";
    if (!in_io_space(e.name_value))
        return "; " + e.name + " is at data address " + hex(e.name_value) + ", beyond the I/O space: lds and sts reach it";
    if (kind == 'p' && e.name_value >= 0x20)
        return "; sbi, cbi, sbic and sbis reach only I/O addresses 0 to 31, and " + e.name + " is " + hex(e.name_value) +
               ": read it with in, change it in a register, write it back with out";
    return "";
}

// A number operand with its range.
std::string read_constant(const std::string& text, char kind, const Form& f, Operand& op) {
    std::string inner;
    const ByteOperator* o = as_byte_operator(text, inner);
    const bool bytes = kind == 'M';  // avr-as's cbr takes no byte operator
    Expression& e = op.read;
    const std::string why = read_expression(o != nullptr ? inner : text, e);
    if (!why.empty()) return no_number(text, why, f);
    if (o != nullptr) {
        if (o->word && kind != 'n')
            return std::string(o->name) + "() gives a word address for .word: " + f.mnemonic +
                   (bytes ? " takes pm_lo8(), pm_hi8() or pm_hh8()" : " takes none of avr-as's byte operators");
        if (!o->word && !bytes)
            return std::string(f.mnemonic) + " takes no " + o->name +
                   "(): avr-as takes lo8(), hi8(), hh8(), hlo8(), hhi8(), pm_lo8(), pm_hi8() and pm_hh8() only in ldi, "
                   "cpi, subi, sbci, andi, ori and sbr" + (kind == 'n' ? ", and pm() or gs() in .word" : "");
        e.value = o->word ? (e.value - (e.value < 0 ? 1 : 0)) / 2 : static_cast<std::int64_t>(static_cast<std::uint64_t>(e.value) >> o->shift & 0xFF);
        e.plain = false;
    }
    const std::int64_t n = e.value;
    struct Range {
        char kind;
        std::int64_t low, high;
        const char* what;
        const char* text;
    };
    static const Range ranges[] = {
        {'M', -128, 255, "constant", "from 0 to 255 (0xFF), or -128 to -1"},
        {'C', -128, 255, "constant", "from 0 to 255 (0xFF), or -128 to -1"},
        {'K', 0, 63, "constant", "from 0 to 63 (0x3F)"},
        {'P', 0, 63, "I/O address", "from 0 to 63 (0x3F)"},
        {'p', 0, 31, "I/O address", "from 0 to 31 (0x1F)"},
        {'s', 0, 7, "bit", "from 0 to 7"},
        {'E', 0, 15, "round", "from 0 to 15"},
        {'i', 0, 0xFFFF, "data address", "from 0 to 65535 (0xFFFF)"},
        {'n', 0, 0xFFFF, "word", "from 0 to 65535 (0xFFFF)"},
    };
    for (const Range& r : ranges) {
        if (r.kind != kind) continue;
        if (n < r.low || n > r.high) return out_of_range(f, r.what, shown(text, e), r.text) + beyond_io(kind, e);
        op.value = kind == 'C' ? (~n & 0xFF) : (n & 0xFFFF);
        if (kind == 'M') op.value = n & 0xFF;
        return "";
    }
    return "no such operand";
}

// X, Y or Z with their + and - forms for ld and st: bits 12 and 3-0.
std::string read_pointer(const std::string& text, char kind, const Form& f, Operand& op) {
    const std::string t = lower(text);
    if (kind == 'e') {
        struct Mode {
            const char* name;
            unsigned bits;
        };
        static const Mode modes[] = {{"z", 0x0000}, {"z+", 0x1001}, {"-z", 0x1002}, {"y", 0x0008}, {"y+", 0x1009},
                                     {"-y", 0x100A}, {"x", 0x100C}, {"x+", 0x100D}, {"-x", 0x100E}};
        const Mode* m = std::find_if(std::begin(modes), std::end(modes), [&](const Mode& mode) { return t == mode.name; });
        if (m != std::end(modes)) {
            op.pointer_bits = m->bits;
            op.pointer = static_cast<char>(std::toupper(static_cast<unsigned char>(t[t[0] == '-' ? 1 : 0])));
            op.plus = t.size() == 2;  // pre-decrement or post-increment
            return "";
        }
        return "\"" + text + "\" is no pointer: " + f.mnemonic + " takes X, X+, -X, Y, Y+, -Y, Z, Z+ or -Z";
    }
    if (kind == 'b') {
        if (t.size() >= 2 && (t[0] == 'y' || t[0] == 'z') && t[1] == '+') {
            const std::string rest = text.substr(2);
            if (rest.empty() || rest[0] == '-' || rest[0] == '+' || !read_expression(rest, op.read).empty())
                return "\"" + text + "\" is no displacement: " + syntax(f) + ", q a number from 0 to 63";
            const std::int64_t q = op.read.value;
            if (q < 0 || q > 63) return out_of_range(f, "displacement", shown(rest, op.read), "from 0 to 63");
            op.value = q;
            op.pointer = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
            op.pointer_bits = t[0] == 'y' ? 1 : 0;
            return "";
        }
        return "\"" + text + "\" is no displaced pointer: " + f.mnemonic + " takes Y+q or Z+q, q from 0 to 63";
    }
    if (kind == 'z' && (t == "z" || t == "z+")) {
        op.pointer = 'Z';
        op.plus = t == "z+";
        op.pointer_bits = op.plus ? 1 : 0;
        return "";
    }
    if (kind == 'Z' && t == "z+") {
        op.pointer = 'Z';
        op.plus = true;
        op.pointer_bits = 1;
        return "";
    }
    if (kind == 'Q' && t == "z") {
        op.pointer = 'Z';
        return "";
    }
    return "\"" + text + "\" is not what " + f.mnemonic + " takes: " + syntax(f);
}

// Sends the operand to the reader for its kind and fills `op`. As with those readers, "" means
// success and anything else is the reason to show, in which case `op` is not to be used.
std::string read_operand(const std::string& text, char kind, const Form& f, std::int32_t address,
                         unsigned length, Operand& op) {
    switch (kind) {
        case 'r': case 'R': case 'd': case 'D': case 'a': case 'A': case 'v': case 'V': case 'w':
            return read_register(text, kind, f, op);
        case 'e': case 'b': case 'z': case 'Z': case 'Q': return read_pointer(text, kind, f, op);
        case 'l': case 'L': case 'h': {
            bool relative = false;
            return read_target(text, kind, f, address, length, op, relative);
        }
        // Takes the kinds that are plain numbers: 'M', 'C', 'K', 'P', 'p', 's', 'E', 'i' and 'n'.
        default: return read_constant(text, kind, f, op);
    }
}

// The value that a letter's places hold for an operand of `kind`.
std::uint32_t field_value(char kind, const Operand& op) {
    // A negative offset wraps to its two's complement: -4 becomes 0xFFFFFFFC, whose low seven
    // bits, 1111100, are what a branch holds.
    const auto v = static_cast<std::uint32_t>(op.value);
    switch (kind) {
        // r16 is held as 0, so r31 is 15 in a four-bit field and r23 is 7 in a three-bit one.
        case 'd': case 'D': case 'a': case 'A': return v - 16;
        case 'v': case 'V': return v / 2;
        // r24, r26, r28 and r30 become 0, 1, 2 and 3.
        case 'w': return (v - 24) / 2;
        default: return v;
    }
}

std::vector<std::string> split_operands(const std::string& s) {
    std::vector<std::string> parts;
    if (trim(s).empty()) return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = start;  // the next comma outside a character
        while (comma < s.size() && s[comma] != ',') comma = s[comma] == '\'' ? after_character(s, comma) : comma + 1;
        if (comma >= s.size()) comma = std::string::npos;
        parts.push_back(tighten(trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start))));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

Encoding encode_instruction(const std::string& text, std::int32_t address) {
    Encoding result;
    const std::string line = trim(without_comment(text));
    std::size_t space = 0;
    while (space < line.size() && std::isspace(static_cast<unsigned char>(line[space])) == 0) ++space;
    const std::string mnemonic = lower(line.substr(0, space));
    const std::vector<std::string> operands = split_operands(line.substr(space));
    if (mnemonic.empty()) {
        result.reason = "no instruction";
        return result;
    }

    const Form* chosen = nullptr;
    const Form* named = nullptr;
    for (const Form& f : forms) {
        if (mnemonic != f.mnemonic) continue;
        if (named == nullptr) named = &f;
        if (std::string(f.operands).size() == operands.size()) {
            chosen = &f;
            break;
        }
    }
    if (named == nullptr) {
        result.reason = "unknown mnemonic \"" + line.substr(0, space) + "\"";
        return result;
    }
    if (chosen == nullptr) {
        std::string ways;
        for (const Form& f : forms)
            if (mnemonic == f.mnemonic) ways += (ways.empty() ? "" : " or ") + syntax(f);
        result.reason = mnemonic + " is written " + ways;
        return result;
    }
    const Form& f = *chosen;
    if (std::any_of(operands.begin(), operands.end(), [](const std::string& o) { return o.empty(); })) {
        result.reason = "an operand is missing: " + syntax(f);
        return result;
    }

    const std::string pattern = f.pattern;
    const unsigned length = static_cast<unsigned>(pattern.size() / 16);
    Operand read[2];
    for (std::size_t k = 0; k < operands.size(); ++k) {
        const std::string why = read_operand(operands[k], f.operands[k], f, address, length, read[k]);
        if (!why.empty()) {
            result.reason = why;
            return result;
        }
    }

    // Each letter's places, filled high bit first; '-' and '+' from the pointer.
    std::string encoding = pattern;
    std::uint32_t bits = 0;
    const std::size_t letters = std::string(f.letters).size();
    for (std::size_t k = 0; k < letters; ++k) {
        const char letter = f.letters[k];
        if (letter == '.') continue;
        const std::size_t from = k < operands.size() ? k : operands.size() - 1;
        const std::uint32_t value = field_value(f.operands[from], read[from]);
        auto left = static_cast<unsigned>(std::count(pattern.begin(), pattern.end(), letter));
        for (std::size_t i = 0; i < pattern.size(); ++i)
            if (pattern[i] == letter) {
                --left;
                if ((value >> left & 1u) != 0) bits |= 1u << (pattern.size() - 1 - i);
            }
    }
    unsigned pointer_bits = 0;
    for (std::size_t k = 0; k < operands.size(); ++k)
        if (read[k].pointer != 0) pointer_bits = read[k].pointer_bits;
    const bool ld_st = pattern.find('-') != std::string::npos && pattern[3] == '-';
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const unsigned place = static_cast<unsigned>(pattern.size() - 1 - i);
        bool one = pattern[i] == '1';
        if (pattern[i] == '-') {
            // ld/st: bit 12 and bits 3-0 of the mode; ldd/std: bit 3 for Y.
            one = ld_st ? (pointer_bits >> place & 1u) != 0 : pointer_bits != 0;
            encoding[i] = one ? '1' : '0';
        } else if (pattern[i] == '+') {
            one = pointer_bits != 0;
            encoding[i] = one ? '1' : '0';
        }
        if (one) bits |= 1u << place;
    }
    result.length = static_cast<std::uint8_t>(length);
    if (length == 2) {
        result.words[0] = static_cast<std::uint16_t>(bits >> 16);
        result.words[1] = static_cast<std::uint16_t>(bits & 0xFFFF);
    } else {
        result.words[0] = static_cast<std::uint16_t>(bits);
    }
    result.encoding = encoding;
    result.cycles = f.cycles;
    for (std::size_t k = 0; k < operands.size(); ++k) {
        const char kind = f.operands[k];
        if (kind == 'l' || kind == 'L') {
            result.has_target = true;
            result.target = address + 1 + static_cast<std::int32_t>(read[k].value);
        } else if (kind == 'h') {
            result.has_target = true;
            result.target = static_cast<std::int32_t>(read[k].value);
        }
    }

    // The manual leaves these undefined: loading or storing the pointer's own register
    // while the pointer moves.
    for (std::size_t k = 0; k < operands.size() && operands.size() == 2; ++k) {
        const Operand& p = read[k];
        const Operand& r = read[1 - k];
        if (p.pointer == 0 || !p.plus || f.operands[1 - k] != 'r') continue;
        const std::int64_t low = p.pointer == 'X' ? 26 : p.pointer == 'Y' ? 28 : 30;
        if (r.value == low || r.value == low + 1)
            result.warning = std::string(f.mnemonic) + " with r" + std::to_string(r.value) + " and " +
                             operands[k] + ": the result is undefined, as r" + std::to_string(r.value) +
                             " is part of the pointer it " + (operands[k][0] == '-' ? "decrements" : "increments");
    }
    // What the operands' expressions tell: a character avr-as reads otherwise than C, an I/O
    // register's name where a data address goes, the I/O register an address names.
    for (std::size_t k = 0; k < operands.size(); ++k) {
        const char kind = f.operands[k];
        const Expression& e = read[k].read;
        if (!e.warning.empty()) result.warning = e.warning;
        const bool reg = e.name_kind == Name::Kind::reg8 || e.name_kind == Name::Kind::reg16;
        const std::int64_t v = read[k].value;
        if (kind == 'i' && reg && in_io_space(e.name_value) && v != e.name_value + 0x20) {
            result.warning = e.name + " is I/O address " + hex(e.name_value) +
                             " (avr-libc's names with __SFR_OFFSET 0), but " + f.mnemonic + " takes a data address: " +
                             e.name + "'s is " + hex(e.name_value + 0x20) + ", and " + hex(v) + " is " +
                             (v < 0x20 ? "r" + std::to_string(v) : *data_register_name(v) != '\0' ? data_register_name(v) : "no register");
        }
        if (kind == 'P' || kind == 'p') result.io_name = io_register_name(read[k].value);
        if (kind == 'i') result.io_name = data_register_name(read[k].value);
    }
    if (mnemonic == ".word")
        result.warning = ".word puts the word as it is, whatever it encodes";
    if (!f.on_chip) {
        result.lacking = true;
        result.reason = std::string("the ATmega328P has no ") + f.mnemonic +
                        (f.operands[0] == '\0' || mnemonic != "spm" ? "" : " Z+ (plain spm it has)");
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace tamsel
