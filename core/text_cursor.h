// A read position in a text held in memory (settings text, HMI project text, CSV): every move is
// checked against what remains, so no reader can run past the end.
#pragma once
#include <cstddef>
#include <string_view>

class TextCursor {
public:
    TextCursor() = default;
    explicit TextCursor(std::string_view text, size_t position = 0)
        : text_(text), pos_(position <= text.size() ? position : text.size())
    {
    }

    std::string_view Text() const { return text_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return text_.size() - pos_; }
    bool AtEnd() const { return pos_ == text_.size(); }
    // The text from the cursor to the end.
    std::string_view Rest() const { return text_.substr(pos_); }

    // Moves on by `count` bytes; false, without moving, when fewer remain.
    bool Skip(size_t count)
    {
        if (count > Remaining())
            return false;
        pos_ += count;
        return true;
    }
    // The next `count` bytes, moving past them; false, without moving, when fewer remain.
    bool Take(size_t count, std::string_view& bytes)
    {
        if (count > Remaining())
            return false;
        bytes = text_.substr(pos_, count);
        pos_ += count;
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};
