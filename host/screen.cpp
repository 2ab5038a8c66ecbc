/*
 * Draws into a fixed Width by Height grid of cells, each a byte and an attribute, and lays out
 * text with in-band control bytes. A leading 0x01 followed by 'c' or 'p' centres or right-aligns a
 * line, and bytes 0x02 to 0x05 switch the attribute of the text after them. Wrap splits text into
 * lines no wider than a width and carries the attribute byte across each break. Text then places
 * one such line in a row. Put ignores cells outside the grid, so drawing may run off an edge.
 */
#include "host/screen.h"

namespace host {
namespace {

constexpr char kPlacementMark = 0x01;

bool IsControl(char c) { return c >= 0x01 && c <= 0x05; }

// The text after a leading placement mark, if there is one.
std::string_view Body(std::string_view text)
{
    if (text.size() >= 2 && text[0] == kPlacementMark && (text[1] == 'c' || text[1] == 'p'))
        return text.substr(2);
    return text;
}

// Any other control byte, the placement mark included, falls back to the line's base attribute.
Attr AttrOf(char control, Attr base)
{
    switch (control) {
    case 0x02: return Attr::Highlight;
    case 0x03: return Attr::Third;
    case 0x04: return Attr::Fourth;
    case 0x05: return Attr::KeyName;
    default: return base;
    }
}

} // namespace

void Screen::Clear()
{
    for (auto &row : cells_)
        for (Cell &cell : row)
            cell = Cell{};
}

// Writes off the grid are dropped, so Fill, Frame and Text clip without checking bounds
// themselves.
void Screen::Put(int x, int y, uint8_t ch, Attr attr)
{
    if (x >= 0 && x < Width && y >= 0 && y < Height)
        cells_[y][x] = {ch, attr};
}

Cell Screen::At(int x, int y) const
{
    if (x >= 0 && x < Width && y >= 0 && y < Height)
        return cells_[y][x];
    return Cell{};
}

std::string Screen::Chars(int x, int y, int count) const
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>(At(x + i, y).ch);
    return out;
}

void Screen::Fill(int x, int y, int width, uint8_t ch, Attr attr)
{
    for (int i = 0; i < width; ++i)
        Put(x + i, y, ch, attr);
}

void Screen::Frame(int x, int y, int width, int height, bool doubleLine, Attr attr)
{
    // Below 2 by 2 there is no room for both corners on a side.
    if (width < 2 || height < 2)
        return;
    // Code page 437 box drawing, which Mazovia keeps.
    const uint8_t h = doubleLine ? 0xCD : 0xC4, v = doubleLine ? 0xBA : 0xB3;
    const uint8_t tl = doubleLine ? 0xC9 : 0xDA, tr = doubleLine ? 0xBB : 0xBF;
    const uint8_t bl = doubleLine ? 0xC8 : 0xC0, br = doubleLine ? 0xBC : 0xD9;
    int right = x + width - 1, bottom = y + height - 1;
    Fill(x + 1, y, width - 2, h, attr);
    Fill(x + 1, bottom, width - 2, h, attr);
    for (int row = y + 1; row < bottom; ++row) {
        Put(x, row, v, attr);
        Put(right, row, v, attr);
    }
    Put(x, y, tl, attr);
    Put(right, y, tr, attr);
    Put(x, bottom, bl, attr);
    Put(right, bottom, br, attr);
}

int Screen::VisibleWidth(std::string_view text)
{
    int cells = 0;
    for (char c : Body(text))
        if (!IsControl(c))
            ++cells;
    return cells;
}

Placement Screen::PlacementOf(std::string_view text)
{
    if (Body(text).size() == text.size())
        return Placement::Left;
    // Only 'c' and 'p' pass Body's test, so anything but 'c' here is 'p'.
    return text[1] == 'c' ? Placement::Centre : Placement::Right;
}

std::vector<std::string> Screen::Wrap(std::string_view line, int width)
{
    std::vector<std::string> lines;
    std::string carried; // the control byte in force where the last line broke
    while (VisibleWidth(line) > width && width > 0) {
        size_t cut = 0, afterSpace = 0;
        char inForce = 0, inForceAfterSpace = 0;
        // Counts visible cells up to width. Control bytes take no cell and only update inForce.
        for (int cells = 0; cut < line.size(); ++cut) {
            char c = line[cut];
            if (IsControl(c)) {
                inForce = c == kPlacementMark ? 0 : c;
                continue;
            }
            if (cells == width)
                break;
            // A space in the first cell is no break: the line would show nothing.
            if (c == ' ' && cells > 0) {
                afterSpace = cut + 1;
                inForceAfterSpace = inForce;
            }
            ++cells;
        }
        // Breaks after the last space that fits and keeps that space on the first line. With no
        // such space, a longer word is cut at exactly width cells. For width 5, "ab cdefg" gives
        // "ab " and "cdefg".
        if (afterSpace != 0) {
            cut = afterSpace;
            inForce = inForceAfterSpace;
        }
        lines.push_back(carried + std::string(line.substr(0, cut)));
        line.remove_prefix(cut);
        // Text starts each line at the base attribute, so the next line is prefixed with the byte
        // that was in force.
        carried = inForce ? std::string(1, inForce) : std::string();
    }
    lines.push_back(carried + std::string(line));
    return lines;
}

void Screen::Text(int x, int y, int width, std::string_view text, Attr base)
{
    Fill(x, y, width, ' ', base);
    // A line that is too wide leaves spare at zero or below, so it is drawn from the left and cut
    // at width. For width 10, four visible cells and centring, column is 3.
    int spare = width - VisibleWidth(text);
    int column = 0;
    if (spare > 0) {
        switch (PlacementOf(text)) {
        case Placement::Left: break;
        case Placement::Centre: column = spare / 2; break;
        case Placement::Right: column = spare; break;
        }
    }
    Attr attr = base;
    for (char c : Body(text)) {
        if (IsControl(c)) {
            attr = AttrOf(c, base);
            continue;
        }
        if (column >= width)
            break;
        Put(x + column++, y, static_cast<uint8_t>(c), attr);
    }
}

} // namespace host
