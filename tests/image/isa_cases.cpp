// The instruction set of the image: every instruction of its code is one
// that the 386 and its 387 coprocessor execute. The code is decoded by the
// x86 decoder library of the build machine (Zydis), which names the set each
// instruction belongs to; the allowed sets are a list of those the 386 and
// 387 have, so an instruction of any later set is refused, known here or not.
//
// What is decoded: GNU ld's script for PE places, in the code section after
// all code, the constructor and destructor lists (__CTOR_LIST__,
// __DTOR_LIST__: words) and the exception tables of the C++ objects
// (.gcc_except_table). So the code of an executable section ends at
// __CTOR_LIST__ when the section holds it, and the bytes after it are not
// decoded; every symbol found there must be one of that data's, and none of
// them may lie in the code, so code placed after the lists, or data moved in
// front of them, fails instead of going unchecked or decoding as garbage.
// GCC puts the jump tables of switch statements in .rdata, not in the code.
// The code is decoded from symbol to symbol: each function, label and
// object's section start begins a fresh decoding, so padding between
// functions cannot shift the decoding of the next one. Bytes that decode as
// no instruction, or as one that runs past the next symbol, fail the case:
// data hidden in code shows up there rather than passing by chance.
#include "check.h"

#include <Zydis/Zydis.h>

#include <algorithm>

namespace image {
namespace {

// The decoder's sets of the 8086, 80186, 80286 and 80386 integer
// instructions, and of the x87 instructions up to the 387's (FUCOM,
// FUCOMP, FUCOMPP, FSIN, FCOS, FSINCOS, FPREM1). Left out, among others:
// I486REAL (BSWAP, CMPXCHG, XADD, INVD, WBINVD, INVLPG, and CPUID, which
// came with late 486s), I486 (RSM), PENTIUMREAL (RDTSC, RDMSR, WRMSR,
// CMPXCHG8B), PPRO (UD2, FCOMI, FUCOMI, SYSENTER), CMOV, FCMOV, RDPMC,
// FAT_NOP (the long NOP 0F 1F), PREFETCH_NOP, PAUSE, SSE3X87 (FISTTP) and
// every vector extension.
struct AllowedSet {
    ZydisISASet set;
    ZydisISAExt extension;
};
constexpr AllowedSet kI386Sets[] = {
    {ZYDIS_ISA_SET_I86, ZYDIS_ISA_EXT_BASE},           {ZYDIS_ISA_SET_I186, ZYDIS_ISA_EXT_BASE},
    {ZYDIS_ISA_SET_I286REAL, ZYDIS_ISA_EXT_BASE},      {ZYDIS_ISA_SET_I286PROTECTED, ZYDIS_ISA_EXT_BASE},
    {ZYDIS_ISA_SET_I386, ZYDIS_ISA_EXT_BASE},          {ZYDIS_ISA_SET_X87, ZYDIS_ISA_EXT_X87},
};

// One instruction as the decoder reads it.
struct Instruction {
    bool decoded = false; // false: the bytes are no instruction (or one cut short)
    size_t length = 0;
    bool allowed = false; // in the 386 and 387 set
    std::string text;     // in Intel syntax, every memory operand with its size
    std::string set;      // the decoder's name of its set
};

class Decoder {
public:
    Decoder()
    {
        if (!ZYAN_SUCCESS(ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LEGACY_32,
                                           ZYDIS_STACK_WIDTH_32)) ||
            !ZYAN_SUCCESS(ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL)) ||
            !ZYAN_SUCCESS(ZydisFormatterSetProperty(&formatter_, ZYDIS_FORMATTER_PROP_FORCE_SIZE,
                                                    ZYAN_TRUE)))
            throw ImageError("the x86 decoder cannot be set up");
    }

    // The instruction at `va`, from at most `size` bytes.
    Instruction At(const uint8_t *bytes, size_t size, uint32_t va) const
    {
        Instruction out;
        ZydisDecodedInstruction in;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes, size, &in, operands)))
            return out;
        out.decoded = true;
        out.length = in.length;
        // LAHF and SAHF are the 8086's; the decoder files them under a set
        // of their own for the processor flag that 64-bit code needs.
        out.allowed = in.mnemonic == ZYDIS_MNEMONIC_LAHF || in.mnemonic == ZYDIS_MNEMONIC_SAHF ||
                      std::any_of(std::begin(kI386Sets), std::end(kI386Sets), [&](AllowedSet a) {
                          return a.set == in.meta.isa_set && a.extension == in.meta.isa_ext;
                      });
        out.set = ZydisISASetGetString(in.meta.isa_set);
        char text[128];
        if (ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter_, &in, operands,
                                                         in.operand_count_visible, text,
                                                         sizeof text, va, nullptr)))
            out.text = text;
        return out;
    }

private:
    ZydisDecoder decoder_;
    ZydisFormatter formatter_;
};

const Decoder &TheDecoder()
{
    static const Decoder decoder;
    return decoder;
}

// --- The classification, on instructions of known bytes ----------------------

struct Sample {
    std::vector<uint8_t> bytes;
    const char *text;
    bool allowed;
};

// Each set the list admits or refuses, by an instruction of it, and the
// instructions whose set is easy to get wrong: the 387's own are allowed,
// the 486's, the Pentium's and the Pentium Pro's are refused.
const std::vector<Sample> kSamples = {
    // the 8086 to the 386
    {{0x90}, "nop", true},
    {{0x8D, 0xB4, 0x26, 0x00, 0x00, 0x00, 0x00}, "lea esi, [esi]", true}, // padding
    {{0x9F}, "lahf", true},
    {{0x9E}, "sahf", true},
    {{0xC8, 0x10, 0x00, 0x00}, "enter 0x10, 0x00", true},
    {{0x0F, 0x00, 0xC8}, "str eax", true},
    {{0x0F, 0x01, 0xE0}, "smsw eax", true},
    {{0x0F, 0xB6, 0xC1}, "movzx eax, cl", true},
    {{0x0F, 0x94, 0xC0}, "setz al", true},
    {{0x0F, 0xA3, 0xC8}, "bt eax, ecx", true},
    {{0x0F, 0xA4, 0xC2, 0x03}, "shld edx, eax, 0x03", true},
    {{0x0F, 0xBC, 0xC1}, "bsf eax, ecx", true},
    {{0x0F, 0xAF, 0xC1}, "imul eax, ecx", true},
    {{0xF0, 0x0F, 0xAB, 0x08}, "lock bts dword ptr [eax], ecx", true},
    // the 387
    {{0xD9, 0xC9}, "fxch st1", true},
    {{0xDD, 0xE1}, "fucom st1", true},
    {{0xDD, 0xE9}, "fucomp st0, st1", true},
    {{0xDA, 0xE9}, "fucompp", true},
    {{0xD9, 0xFE}, "fsin", true},
    {{0xD9, 0xFF}, "fcos", true},
    {{0xD9, 0xFB}, "fsincos", true},
    {{0xD9, 0xF5}, "fprem1", true},
    {{0xDF, 0xE0}, "fnstsw ax", true},
    {{0xD8, 0xD1}, "fcom st1", true},
    {{0xDF, 0x2C, 0x24}, "fild qword ptr [esp]", true},
    {{0x9B}, "fwait", true},
    // the 486
    {{0x0F, 0xC8}, "bswap eax", false},
    {{0x0F, 0xB1, 0x0A}, "cmpxchg dword ptr [edx], ecx", false},
    {{0x0F, 0xC1, 0xC8}, "xadd eax, ecx", false},
    {{0x0F, 0x08}, "invd", false},
    {{0x0F, 0x09}, "wbinvd", false},
    {{0x0F, 0x01, 0x38}, "invlpg byte ptr [eax]", false},
    // the Pentium
    {{0x0F, 0xA2}, "cpuid", false},
    {{0x0F, 0x31}, "rdtsc", false},
    {{0x0F, 0xC7, 0x0E}, "cmpxchg8b qword ptr [esi]", false},
    {{0x0F, 0x32}, "rdmsr", false},
    {{0x0F, 0x6F, 0xC1}, "movq mm0, mm1", false},
    // the Pentium Pro and later
    {{0x0F, 0x44, 0xC1}, "cmovz eax, ecx", false},
    {{0xDB, 0xF1}, "fcomi st0, st1", false},
    {{0xDF, 0xF1}, "fcomip st0, st1", false},
    {{0xDB, 0xE9}, "fucomi st0, st1", false},
    {{0xDF, 0xE9}, "fucomip st0, st1", false},
    {{0xDA, 0xC1}, "fcmovb st0, st1", false},
    {{0x0F, 0x33}, "rdpmc", false},
    {{0x0F, 0x0B}, "ud2", false},
    {{0x0F, 0x1F, 0x00}, "nop dword ptr [eax], eax", false},
    {{0x0F, 0x18, 0x00}, "prefetchnta byte ptr [eax]", false},
    {{0xF3, 0x90}, "pause", false},
    {{0xDF, 0x0C, 0x24}, "fisttp word ptr [esp]", false},
    {{0x0F, 0x28, 0xC1}, "movaps xmm0, xmm1", false},
    {{0x66, 0x0F, 0x6F, 0xC1}, "movdqa xmm0, xmm1", false},
};

// The table above through the decoder: each sample one whole instruction,
// read as written, and allowed or refused as stated.
void Classification(const PeFile &, Check &c)
{
    for (const Sample &s : kSamples) {
        Instruction in = TheDecoder().At(s.bytes.data(), s.bytes.size(), 0x1000);
        std::string what = HexBytes(s.bytes) + " (" + s.text + ")";
        if (!in.decoded) {
            c.That(false, what + ": no instruction");
            continue;
        }
        c.Equal(in.length, s.bytes.size(), what + ": length");
        c.Equal(in.text, s.text, what + ": text");
        c.That(in.allowed == s.allowed, what + ": " + (in.allowed ? "allowed" : "refused") +
                                            " (set " + in.set + "), expected " +
                                            (s.allowed ? "allowed" : "refused"));
    }
    // A byte sequence that is no instruction, and one cut short.
    const uint8_t none[] = {0x0F, 0xFF}, cut[] = {0x0F, 0x44};
    c.That(!TheDecoder().At(none, sizeof none, 0x1000).decoded, "0f ff decodes");
    c.That(!TheDecoder().At(cut, sizeof cut, 0x1000).decoded, "0f 44 without its operand decodes");
}

// --- The image's code ---------------------------------------------------------

// The data that the linker places in the code section after all code: the
// lists, the section names of their entries (an object that keeps its local
// symbols names the .ctors entry it adds) and the exception tables.
bool CodeSectionData(const std::string &name)
{
    return name == "__CTOR_LIST__" || name == "___CTOR_LIST__" || name == "__DTOR_LIST__" ||
           name == "___DTOR_LIST__" || name == ".ctors" || name == ".dtors" ||
           name == ".gcc_except_table";
}

struct Mark {
    uint32_t va;
    std::string name;
    bool operator<(const Mark &o) const { return va < o.va; }
};

// The symbols in [from, to), by address; at an address that several share,
// a function's or label's name comes first, a section's own name (".text",
// ".text.unlikely") last.
std::vector<Mark> Marks(const PeFile &pe, uint32_t from, uint32_t to)
{
    std::vector<Mark> marks;
    for (const auto &[name, addresses] : pe.symbols())
        for (uint32_t va : addresses)
            if (va >= from && va < to)
                marks.push_back({va, name});
    std::sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) {
        bool aSection = a.name.starts_with("."), bSection = b.name.starts_with(".");
        return a.va != b.va ? a.va < b.va : aSection != bSection ? bSection : a.name < b.name;
    });
    return marks;
}

// "name" or "name+0x1c": the nearest symbol at or before `va`.
std::string Where(const std::vector<Mark> &marks, uint32_t va)
{
    auto after = std::upper_bound(marks.begin(), marks.end(), Mark{va, {}});
    if (after == marks.begin())
        return "?";
    auto at = std::prev(after);
    while (at != marks.begin() && std::prev(at)->va == at->va)
        at = std::prev(at);
    return at->va == va ? at->name : at->name + "+" + Hex(va - at->va);
}

// The code of one executable section: from its start to __CTOR_LIST__ when
// it holds that symbol, else its whole size. Checks that no symbol but the
// linker's data lies after the code, and none of that data's before its end.
uint32_t CodeEnd(const PeFile &pe, const Section &s, Check &c)
{
    uint32_t lists = pe.Symbol("__CTOR_LIST__");
    uint32_t end = s.Contains(lists) ? lists : s.address + s.virtualSize;
    for (const Mark &m : Marks(pe, s.address, s.address + s.virtualSize)) {
        bool data = CodeSectionData(m.name);
        if (m.va >= end && !data)
            c.That(false, "symbol " + m.name + " at " + Hex(m.va) + " in " + s.name +
                              " lies among the data after the code; it is not decoded");
        else if (m.va < end && data)
            c.That(false, "data " + m.name + " at " + Hex(m.va) + " lies in the code of " + s.name);
    }
    return end;
}

// Every instruction of every executable section, decoded from symbol to
// symbol; one failure for each that the 386 and 387 lack, naming its
// address, its function and its text, and one for each run of bytes that
// decodes as no instruction.
void I386(const PeFile &pe, Check &c)
{
    unsigned sections = 0, instructions = 0;
    for (const Section &s : pe.sections()) {
        if (!s.Executable() && !(s.flags & kSectionCode))
            continue;
        ++sections;
        uint32_t end = CodeEnd(pe, s, c);
        std::vector<uint8_t> code = pe.Read(s.address, end - s.address);
        std::vector<Mark> marks = Marks(pe, s.address, end);
        std::vector<uint32_t> starts{s.address};
        for (const Mark &m : marks)
            starts.push_back(m.va);
        starts.push_back(end);
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (size_t i = 0; i + 1 < starts.size(); ++i) {
            for (uint32_t va = starts[i]; va < starts[i + 1];) {
                const uint8_t *at = code.data() + (va - s.address);
                Instruction in = TheDecoder().At(at, starts[i + 1] - va, va);
                if (!in.decoded) {
                    std::vector<uint8_t> shown(at, at + std::min<uint32_t>(starts[i + 1] - va, 8));
                    c.That(false, Hex(va) + " in " + Where(marks, va) +
                                      ": bytes that decode as no whole instruction before " +
                                      Hex(starts[i + 1]) + ": " + HexBytes(shown));
                    break;
                }
                ++instructions;
                c.That(in.allowed, in.allowed ? std::string()
                                              : Hex(va) + " in " + Where(marks, va) + ": " +
                                                    in.text + " (" + in.set + ")");
                va += static_cast<uint32_t>(in.length);
            }
        }
    }
    c.That(sections > 0, "no executable section");
    c.That(instructions > 0, "no instruction decoded");
}

} // namespace

size_t WholeInstructions(const PeFile &pe, uint32_t va, size_t count)
{
    size_t length = 0;
    while (length < count) {
        std::vector<uint8_t> bytes = pe.Read(va + static_cast<uint32_t>(length), 15);
        Instruction in = TheDecoder().At(bytes.data(), bytes.size(), va);
        if (!in.decoded)
            throw ImageError("no instruction at " + Hex(va + static_cast<uint32_t>(length)));
        length += in.length;
    }
    return length;
}

const std::vector<Case> &IsaCases()
{
    static const std::vector<Case> cases = {
        {"isa/classification", Classification},
        {"isa/i386", I386},
    };
    return cases;
}

} // namespace image
