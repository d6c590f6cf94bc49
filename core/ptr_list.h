// PtrList: an owning list of objects walked by positions that stay valid while other entries
// come and go, as the linkage's HMI and item lists are walked by the settings pages.
#pragma once
#include <iterator>
#include <list>
#include <memory>

template <class T>
class PtrList {
    using Storage = std::list<std::unique_ptr<T>>;

public:
    // A place in the list, or none (false) before the head and past the last entry.
    class Position {
    public:
        Position() = default;
        explicit operator bool() const { return valid_; }
        bool operator==(const Position& other) const
        {
            return valid_ == other.valid_ && (!valid_ || it_ == other.it_);
        }

    private:
        friend class PtrList;
        explicit Position(typename Storage::const_iterator it) : it_(it), valid_(true) {}
        typename Storage::const_iterator it_{};
        bool valid_ = false;
    };

    PtrList() = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    int GetCount() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }

    // Appends (an empty entry too) and gives the object that now belongs to the list.
    T* AddTail(std::unique_ptr<T> item)
    {
        items_.push_back(std::move(item));
        return items_.back().get();
    }

    Position GetHeadPosition() const { return items_.empty() ? Position() : Position(items_.begin()); }
    // The entry at `position`, moving it on; none at the end.
    T* GetNext(Position& position) const
    {
        if (!position)
            return nullptr;
        T* item = position.it_->get();
        ++position.it_;
        if (position.it_ == items_.end())
            position = Position();
        return item;
    }
    T* GetAt(Position position) const { return position ? position.it_->get() : nullptr; }
    // The position of a 0-based index; none when out of range.
    Position FindIndex(int index) const
    {
        if (index < 0 || index >= GetCount())
            return Position();
        return Position(std::next(items_.begin(), index));
    }
    T* GetAtIndex(int index) const { return GetAt(FindIndex(index)); }
    // The position of an object of the list; none when absent (or for a null pointer).
    Position Find(const T* item) const
    {
        if (!item)
            return Position();
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->get() == item)
                return Position(it);
        return Position();
    }
    int IndexOf(const T* item) const
    {
        if (!item)
            return -1;
        int index = 0;
        for (const auto& entry : items_) {
            if (entry.get() == item)
                return index;
            ++index;
        }
        return -1;
    }

    // Takes the entry out of the list and hands it back (nothing for no position).
    std::unique_ptr<T> Detach(Position position)
    {
        if (!position)
            return nullptr;
        // erase of an empty range turns the const iterator into a mutable one
        const auto it = items_.erase(position.it_, position.it_);
        std::unique_ptr<T> item = std::move(*it);
        items_.erase(it);
        return item;
    }
    void RemoveAll() { items_.clear(); }
    // Exchanges the entries of two lists; positions go on walking the entries they stood on.
    void Swap(PtrList& other) { items_.swap(other.items_); }

private:
    Storage items_;
};
