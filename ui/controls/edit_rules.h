// The rules of the small edit controls, without a window: the spin edit's number handling and
// the characters the spin and letters-and-digits edits accept.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The number a spin edit holds: range, step, decimals, and the position of its spin button on a
// scale of 0 .. at most 32767. Texts are read and written in the C locale whatever the user's.
class CEditSpinValue {
public:
    // Keeps the range; the spin's scale changes only for a step other than 0.
    void SetRange(double minimum, double maximum, double step, int16_t decimals);
    void GetRange(double& minimum, double& maximum) const { minimum = minimum_; maximum = maximum_; }
    double Step() const { return step_; }
    int Decimals() const { return decimals_; }
    // 1 decimal numbers; any other value shows and reads hexadecimal integers.
    void SetDecimalMode(int mode) { mode_ = mode; }
    bool IsDecimal() const { return mode_ == 1; }

    // The spin button's scale and position.
    int SpinLower() const { return spinLower_; }
    int SpinUpper() const { return spinUpper_; }
    int SpinPosition() const { return spinPosition_; }

    // The text read as a number by the mode (a leading number, else 0).
    double Parse(std::string_view text) const;
    // Clamps the value, moves the spin to it and gives the text the edit then shows: the
    // shortest text that reads back as the same number, so a typed 0.6 stays 0.6.
    std::string Place(double value);
    std::string PlaceText(std::string_view text) { return Place(Parse(text)); }
    // A spin click of `delta` positions: the text's number plus delta steps, clamped, placed,
    // and shown with the number of decimals.
    std::string Click(std::string_view text, int delta);
    // Whether a typed character reaches the edit: digits, backspace, and '.' when there are
    // decimals.
    bool Accepts(char32_t character) const;

private:
    std::string Format(double value, bool withDecimals) const;

    int decimals_ = 0;
    double step_ = 1.0;
    double maximum_ = 100.0;
    double minimum_ = 0.0;
    int mode_ = 1;
    int spinLower_ = 0;
    int spinUpper_ = 100;
    int spinPosition_ = 0;
};

// A spin cell's option text "minimum|maximum|step|decimals" (three reals and an integer, each
// number read from its start as the C locale writes it): true when all four read.
struct SpinOption {
    float minimum = 0;
    float maximum = 0;
    float step = 0;
    int decimals = 0;
};
bool ParseSpinOption(std::string_view text, SpinOption& option);

// Whether the letters-and-digits edit takes a typed character: digits, letters below U+0100
// and backspace.
bool EditAlphaAccepts(char32_t character);
constexpr int kEditAlphaMaxLength = 8;
