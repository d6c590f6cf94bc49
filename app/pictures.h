// The program's pictures: the files of the program folder's res/, the tool bars' command pictures
// and the small icons drawn in code (tree images, tray animation frames).
#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

enum class WizardPictureId : int;

namespace pictures {

// <program folder>/res/<name>; a null pixmap when the file is missing or unreadable.
QPixmap FromProgramFolder(const QString& name);

// The project tree's images by index: 0 PC, 1/2 workbook, 3/4 database, 5 HMI, 6/7 bell,
// 8/9 pages, 10/11 figures, 12/13 database with arrows (grey / coloured).
QIcon TreeImage(int index);
inline constexpr int kTreeImageCount = 14;

// The pictures beside the logging wizards' steps, the tree's pictures of the kind drawn large,
// for the database kind or the workbook kind.
QPixmap WizardPicture(WizardPictureId id, bool database);
inline constexpr QSize kWizardPictureSize{120, 280};

// The tray animation's frames 0 to 5.
QIcon TrayFrame(int frame);
inline constexpr int kTrayFrameCount = 6;

// A picture file of the program folder with its background left out: the colour of its top-left
// pixel becomes transparent, so the picture sits on any window colour.
QPixmap FromProgramFolderTransparent(const QString& name);

// The commands that carry a picture in a tool bar.
enum class Command { kNew, kOpen, kSave, kRun, kAbout, kActive, kRename, kRemove, kUpdate };
inline constexpr Command kCommands[] = {Command::kNew,    Command::kOpen,   Command::kSave,
                                        Command::kRun,    Command::kAbout,  Command::kActive,
                                        Command::kRename, Command::kRemove, Command::kUpdate};

// A command's picture: the desktop's icon theme by the command's freedesktop name, else the
// program's own (Qt's standard icon, or one drawn here where Qt has none), so the tool bars show
// real pictures with or without a theme.
QIcon CommandIcon(Command command);
const char* ThemeName(Command command);
QIcon OwnCommandIcon(Command command);

} // namespace pictures
