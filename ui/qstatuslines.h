// CQStatusLines: the lines of the queue status window, held queue by queue so that no
// change costs time in proportion to the jobs listed.
//
// Design notes:
// - The lines are blocks, one per queue: its queue line, at most one last-command line,
//   then its job lines; a separator line " " stands before every block but the first.
//   Lines are addressed by their index from the top, as the window shows them.
// - Job lines only ever join at the end of their block and leave from anywhere: each
//   block keeps them in slots in arrival order, a slot left empty when its line goes,
//   with a Fenwick tree of the filled slots, so that a slot's line index and the line at
//   an index are found in log time. The slots are packed once most are empty.
// - Job lines are also indexed by the number they start with (their job number), so
//   the first line of a job in a block is found without a scan.
// - Block starts are summed over the blocks before; queues are few, jobs many.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CQStatusLines {
public:
    // The separator line between blocks.
    static const std::string& Separator();
    // The job number a line starts with (leading blanks and tabs skipped); 0 for others.
    static int LeadingNumber(const std::string& line);

    // ---- Lines from the top ----
    int Count() const;
    // The line at index (0 <= index < Count()).
    const std::string& Line(int index) const;
    std::vector<std::string> All() const;

    // ---- Blocks ----
    int BlockCount() const { return static_cast<int>(m_blocks.size()); }
    // The index of block b's queue line.
    int BlockStart(int b) const;
    // The index just past block b's last line (its separator, or the count).
    int BlockEnd(int b) const;
    // The block a line belongs to; a separator belongs to the block after it.
    int BlockOfLine(int index) const;
    const std::string& QueueLine(int b) const { return m_blocks[Slot(b)].queueLine; }

    void Clear();
    // Appends a block (after a separator unless it is the first); returns its index.
    int AppendBlock(std::string queueLine);
    // Removes block b and one separator next to it.
    void EraseBlock(int b);
    void SetQueueLine(int b, std::string line);
    bool HasLastLine(int b) const { return m_blocks[Slot(b)].hasLast; }
    // Sets block b's last-command line, adding it after the queue line when it has none.
    void SetLastLine(int b, std::string line);

    // ---- Job lines of a block, by their line index ----
    // Adds a job line at the end of block b; returns its line index.
    int AppendJob(int b, std::string line);
    // The line index of the first job line of block b that starts with number; -1 if none.
    int FindJob(int b, int number) const;
    // Replaces or removes the job line at line index (which must be one of block b's).
    void ReplaceJob(int b, int index, std::string line);
    void EraseJob(int b, int index);

private:
    struct Block {
        std::string queueLine;
        bool hasLast = false;
        std::string lastLine;
        // Job lines in arrival order; an empty slot has filled == 0.
        std::vector<std::string> slotLines;
        std::vector<char> filled;
        std::vector<int> tree; // Fenwick tree of filled, 1-based
        int jobs = 0;
        std::set<std::pair<int, std::size_t>> byNumber; // (number, slot) of filled slots
        int HeadLines() const { return hasLast ? 2 : 1; }
        int Lines() const { return HeadLines() + jobs; }
    };

    static std::size_t Slot(int b) { return static_cast<std::size_t>(b); }
    // Job lines in the slots before slot s.
    static int FilledBefore(const Block& block, std::size_t s);
    // The slot of the k-th job line (0-based).
    static std::size_t SlotOfJob(const Block& block, int k);
    static void AddToTree(Block& block, std::size_t s, int delta);
    static void Pack(Block& block);
    // The job position k of line index in block b.
    int JobOfLine(int b, int index) const;

    std::vector<Block> m_blocks;
};
