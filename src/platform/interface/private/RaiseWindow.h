#pragma once

class QWidget;

// Brings a toolkit window to the front and gives it the input, where the
// platform plugin can; main thread.
void RaiseWindow(QWidget* window);
