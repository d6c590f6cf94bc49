// The options dialog (its pages with a project of several linkages), the runtime-shortcut dialog
// and the SQL query browser on a SQLite table, for the screenshot program.
#pragma once
#include <QString>
#include <QWidget>
#include <functional>

// `save` shows a widget and writes it under the name given; false when any picture failed.
bool SettingsDialogShots(const std::function<bool(QWidget&, const QString&)>& save);
