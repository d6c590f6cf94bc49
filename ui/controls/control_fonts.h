// The fonts the program names, or their metric twins: where the named font is not installed, the
// Liberation font of the same widths (fonts-liberation) stands in, so texts measured and laid out
// for the named font still fit. The 8-point dialog font falls back to a sans of the same widths.
#pragma once
#include <QFont>
#include <QString>
#include <QStringList>

// The families to try for a named font, the name first; a name without a twin stands alone.
inline QStringList FontFamilies(const QString& name)
{
    static const struct {
        const char* name;
        const char* twin;
    } twins[] = {{"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}};
    for (const auto& entry : twins)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return {name, QString::fromLatin1(entry.twin)};
    if (name.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0)
        return {name, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
    return {name};
}

// A font by the name the program gives it, no size set.
inline QFont NamedFont(const QString& name)
{
    QFont font;
    font.setFamilies(FontFamilies(name));
    return font;
}

inline QFont ArialFont(int points)
{
    QFont font = NamedFont(QStringLiteral("Arial"));
    font.setPointSize(points);
    return font;
}

inline QFont DialogFont()
{
    QFont font = NamedFont(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(8);
    return font;
}
