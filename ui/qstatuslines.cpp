// CQStatusLines: queue status lines in blocks, job lines in slotLines with a Fenwick tree.
#include "ui/qstatuslines.h"

#include <climits>
#include <cstdlib>

namespace {

// Slots are packed when more than half of them are empty, and never for a few.
constexpr std::size_t kPackAbove = 64;

// Isolates the lowest set bit, which is the number of slots tree node i covers: 12 is binary 1100
// and gives 4. For 0 it gives 0, so a loop adding it would never advance; node indexes start at 1.
std::size_t LowBit(std::size_t i) {
    return i & (~i + 1);
}

} // namespace

const std::string& CQStatusLines::Separator() {
    static const std::string separator = " ";
    return separator;
}

// strtol stops at the first character that is no digit, so "12 abc" gives 12 and text without a
// leading number gives 0. A minus sign is accepted too, so callers index a line only when the
// result is above 0.
int CQStatusLines::LeadingNumber(const std::string& line) {
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    const long v = std::strtol(p, nullptr, 10);
    // long can be wider than int; clamping keeps a huge number from wrapping round to another
    // job's number.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// ---- Lines from the top ----

int CQStatusLines::Count() const {
    // There is one separator fewer than there are blocks; without the test an empty list would
    // count -1.
    int count = m_blocks.empty() ? 0 : BlockCount() - 1;
    for (const Block& block : m_blocks)
        count += block.Lines();
    return count;
}

const std::string& CQStatusLines::Line(int index) const {
    const int b = BlockOfLine(index);
    const int offset = index - BlockStart(b);
    // BlockOfLine gives a separator to the block after it, so its offset from that block's start
    // is -1.
    if (offset < 0)
        return Separator();
    const Block& block = m_blocks[Slot(b)];
    if (offset == 0)
        return block.queueLine;
    if (offset == 1 && block.hasLast)
        return block.lastLine;
    return block.slotLines[SlotOfJob(block, offset - block.HeadLines())];
}

std::vector<std::string> CQStatusLines::All() const {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(Count()));
    for (const Block& block : m_blocks) {
        if (!lines.empty())
            lines.push_back(Separator());
        lines.push_back(block.queueLine);
        if (block.hasLast)
            lines.push_back(block.lastLine);
        for (std::size_t s = 0; s < block.slotLines.size(); ++s) {
            if (block.filled[s])
                lines.push_back(block.slotLines[s]);
        }
    }
    return lines;
}

// ---- Blocks ----

int CQStatusLines::BlockStart(int b) const {
    int start = 0;
    // Each earlier block adds its lines and the separator after it: behind blocks of 4 and 2
    // lines, block 2 starts at 5 + 3 = 8.
    for (int i = 0; i < b; ++i)
        start += m_blocks[Slot(i)].Lines() + 1;
    return start;
}

int CQStatusLines::BlockEnd(int b) const {
    return BlockStart(b) + m_blocks[Slot(b)].Lines();
}

int CQStatusLines::BlockOfLine(int index) const {
    int start = 0;
    for (int b = 0; b < BlockCount(); ++b) {
        // The increment steps over the separator whether or not it matches. With 3 lines in block
        // 0, index 3 gives block 1, whose queue line is at 4.
        if (b > 0 && index == start++)
            return b; // the separator before block b
        start += m_blocks[Slot(b)].Lines();
        if (index < start)
            return b;
    }
    return BlockCount() - 1;
}

void CQStatusLines::Clear() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
}

int CQStatusLines::AppendBlock(std::string queueLine) {
    Block& block = m_blocks.emplace_back();
    block.queueLine = std::move(queueLine);
    // Node 0 is never summed, but it keeps the tree one entry longer than slotLines, so that the
    // node AppendJob pushes lands at slot + 1.
    block.tree.push_back(0);
    return BlockCount() - 1;
}

void CQStatusLines::EraseBlock(int b) {
    // Separators are not stored, so one disappears with the block; later blocks move down by one
    // number.
    m_blocks.erase(m_blocks.begin() + b);
}

void CQStatusLines::SetQueueLine(int b, std::string line) {
    m_blocks[Slot(b)].queueLine = std::move(line);
}

void CQStatusLines::SetLastLine(int b, std::string line) {
    Block& block = m_blocks[Slot(b)];
    block.lastLine = std::move(line);
    block.hasLast = true;
}

// ---- Job lines ----

int CQStatusLines::FilledBefore(const Block& block, std::size_t s) {
    int sum = 0;
    // Each step drops the range just added: s = 6 adds tree[6] for slots 4 and 5, then tree[4] for
    // slots 0 to 3.
    for (std::size_t i = s; i > 0; i -= LowBit(i))
        sum += block.tree[i];
    return sum;
}

// Walks down the tree by halving steps, skipping a range while it holds fewer than the k + 1 jobs
// sought. With filled slots 1,0,1,1,0 and k = 1, rest is 2: node 4 holds 3 and is not skipped,
// node 2 holds 1 and is, node 3 holds the 1 left, so the result is slot 2. k must be below
// block.jobs.
std::size_t CQStatusLines::SlotOfJob(const Block& block, int k) {
    const std::size_t n = block.slotLines.size();
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    std::size_t pos = 0;
    int rest = k + 1;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && block.tree[pos + step] < rest) {
            pos += step;
            rest -= block.tree[pos];
        }
    }
    return pos; // 1-based pos + 1 is the slot's tree index
}

void CQStatusLines::AddToTree(Block& block, std::size_t s, int delta) {
    // Visits just the nodes whose range includes the slot: slot 4 of 8 changes nodes 5, 6 and 8.
    for (std::size_t i = s + 1; i < block.tree.size(); i += LowBit(i))
        block.tree[i] += delta;
}

void CQStatusLines::Pack(Block& block) {
    std::size_t to = 0;
    for (std::size_t s = 0; s < block.slotLines.size(); ++s) {
        if (block.filled[s])
            block.slotLines[to++] = std::move(block.slotLines[s]);
    }
    block.slotLines.resize(to);
    block.slotLines.shrink_to_fit();
    block.filled.assign(to, 1);
    block.filled.shrink_to_fit();
    block.tree.assign(to + 1, 0);
    block.tree.shrink_to_fit();
    // Builds the tree in one pass: the nodes that feed node i have lower indexes, so its sum is
    // complete when it is passed on to the parent.
    for (std::size_t i = 1; i <= to; ++i) {
        block.tree[i] += 1;
        if (const std::size_t parent = i + LowBit(i); parent <= to)
            block.tree[parent] += block.tree[i];
    }
    // Packing renumbers the slots, so the old pairs no longer point at their lines.
    block.byNumber.clear();
    for (std::size_t s = 0; s < to; ++s) {
        if (const int n = LeadingNumber(block.slotLines[s]); n > 0)
            block.byNumber.emplace(n, s);
    }
}

int CQStatusLines::JobOfLine(int b, int index) const {
    return index - BlockStart(b) - m_blocks[Slot(b)].HeadLines();
}

int CQStatusLines::AppendJob(int b, std::string line) {
    Block& block = m_blocks[Slot(b)];
    const std::size_t s = block.slotLines.size();
    if (const int n = LeadingNumber(line); n > 0)
        block.byNumber.emplace(n, s);
    block.slotLines.push_back(std::move(line));
    block.filled.push_back(1);
    // The new node covers the slotLines (i - LowBit(i), i]: this one and those before it.
    const std::size_t i = s + 1;
    block.tree.push_back(1 + FilledBefore(block, s) - FilledBefore(block, i - LowBit(i)));
    ++block.jobs;
    return BlockEnd(b) - 1;
}

int CQStatusLines::FindJob(int b, int number) const {
    if (number <= 0)
        return -1;
    const Block& block = m_blocks[Slot(b)];
    // Pairs sort by number, then slot, and slots follow arrival, so this lands on the earliest
    // line with the number.
    const auto it = block.byNumber.lower_bound({number, 0});
    if (it == block.byNumber.end() || it->first != number)
        return -1;
    return BlockStart(b) + block.HeadLines() + FilledBefore(block, it->second);
}

void CQStatusLines::ReplaceJob(int b, int index, std::string line) {
    Block& block = m_blocks[Slot(b)];
    const std::size_t s = SlotOfJob(block, JobOfLine(b, index));
    const int before = LeadingNumber(block.slotLines[s]);
    const int after = LeadingNumber(line);
    if (before != after) {
        // Numbers of 0 or less are never indexed; for them the erase finds nothing.
        block.byNumber.erase({before, s});
        if (after > 0)
            block.byNumber.emplace(after, s);
    }
    block.slotLines[s] = std::move(line);
}

void CQStatusLines::EraseJob(int b, int index) {
    Block& block = m_blocks[Slot(b)];
    const std::size_t s = SlotOfJob(block, JobOfLine(b, index));
    // The number is read from the line itself, so the pair must go before the line is emptied.
    block.byNumber.erase({LeadingNumber(block.slotLines[s]), s});
    block.slotLines[s] = std::string();
    block.filled[s] = 0;
    AddToTree(block, s, -1);
    --block.jobs;
    // With 100 slots, packing comes when 49 jobs remain. More than half the slots must empty
    // first, so its cost spreads thinly over the removals.
    if (block.slotLines.size() > kPackAbove &&
        static_cast<std::size_t>(block.jobs) * 2 < block.slotLines.size())
        Pack(block);
}
