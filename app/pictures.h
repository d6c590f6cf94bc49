// The program's pictures: the files of the program folder's res/ and the small icons drawn in code
// (tree images, tray animation frames, tool bar buttons).
#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace pictures {

// <program folder>/res/<name>; a null pixmap when the file is missing or unreadable.
QPixmap FromProgramFolder(const QString& name);

// The project tree's images by index: 0 PC, 1/2 workbook, 3/4 database, 5 HMI, 6/7 bell,
// 8/9 pages, 10/11 figures, 12/13 database with arrows (grey / coloured).
QIcon TreeImage(int index);
inline constexpr int kTreeImageCount = 14;

// The tray animation's frames 0 to 5.
QIcon TrayFrame(int frame);
inline constexpr int kTrayFrameCount = 6;

// A plain button icon: a letter on a coloured square.
QIcon Button(QChar letter, QColor color);

} // namespace pictures
