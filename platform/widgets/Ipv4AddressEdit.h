#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QLineEdit;

// IPv4 address field: four octet edits (0-255, digits only), one Tab stop in all. An empty
// octet counts as 0 in the value and shows as "0" in the dotted text.
class Ipv4AddressEdit final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Ipv4AddressEdit)

public:
    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    // 32-bit value, first octet most significant.
    uint32_t Address() const;
    void SetAddress(uint32_t address);
    // Dotted-decimal text ("192.168.1.10").
    std::string Text() const;
    // Shows a dotted text; octets above 255 are shown as 255, missing ones stay empty.
    void SetText(const std::string& dotted);
    void Clear();
    bool IsBlank() const;  // all four octets empty
    QLineEdit* Octet(int index) const { return octets_[static_cast<size_t>(index)]; }

signals:
    void AddressChanged();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    std::array<QLineEdit*, 4> octets_{};
};
