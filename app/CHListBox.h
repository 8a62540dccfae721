#pragma once

#include <QListWidget>

#include <array>
#include <string>
#include <vector>

// List box whose rows may hold tab-separated fields, drawn at tab stops, and which keeps
// the widest row seen as its horizontal extent.
class CHListBox : public QListWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CHListBox)

public:
    explicit CHListBox(QWidget* parent = nullptr);
    ~CHListBox() override;

    // Adds the text's lines as rows (CR, else LF, ends a row; one CR or LF right after the
    // separator is skipped). The index of the last row added, negative when it was refused.
    int AddLines(const std::string& text);
    // Widens Extent (and the horizontal extent) to the row's width plus three borders.
    void UpdateExtent(const std::string& row);
    // Removes every row and sets Extent to 0 (the horizontal extent stays).
    void ResetContent();

    // Tab stops in dialog template units of the list's font; a tab moves to the next stop.
    void SetTabStops(const std::vector<int>& dialogUnits);
    const std::vector<int>& TabStopPixels() const { return tabStops_; }
    // The row's width in pixels as drawn with the tab stops.
    int RowWidth(const QString& row) const;
    // The x position, in pixels from the row's start, of each field of the row.
    std::vector<int> FieldPositions(const QString& row) const;

    void SetHorizontalExtent(int pixels);
    int HorizontalExtent() const { return horizontalExtent_; }
    int Extent() const { return extent_; }

    // Selects a row without the selection-change notification (negative: none).
    void SelectRow(int row);
    // The selected row's index, or -1.
    int SelectedRow() const;

    // Row text as stored (single-byte).
    std::string RowText(int row) const;

signals:
    // The user changed the selection (programmatic changes do not notify).
    void SelChange();

protected:
    // Adds one row at the end; its index, or negative when refused.
    virtual int AddRow(const std::string& row);
    void changeEvent(QEvent* event) override;

private:
    // A text's width as the sum of its characters' advances, as a list box measures it;
    // unlike shaping the whole text, this costs a table look-up per character.
    int TextWidth(QStringView text) const;
    // Lays the row's fields out at the tab stops: the row's width, and each field's x.
    int Layout(const QString& row, std::vector<int>* positions) const;
    void MakeAdvances() const;

    // Advances of the 256 single-byte characters in the list's font, made on first use
    // after a font change; the default tab width beyond the last stop.
    mutable std::array<int, 256> advances_{};
    mutable int defaultTab_ = 0;
    mutable bool advancesValid_ = false;

    int extent_ = 0;
    int horizontalExtent_ = 0;
    std::vector<int> tabStops_;
    bool programmatic_ = false;
};
