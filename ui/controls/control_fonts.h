// The fonts the controls name, or the nearest the system has: Arial falls back to its
// metric twin Liberation Sans, and the 8-point dialog font to a sans of the same widths, so
// layouts measured in dialog units still fit their texts.
#pragma once
#include <QFont>
#include <QStringList>

inline QFont ArialFont(int points)
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSize(points);
    return font;
}

inline QFont DialogFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans")});
    font.setPointSize(8);
    return font;
}
