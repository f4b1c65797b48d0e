/*
 * Builds a one-page PDF calibration report and opens it in a viewer. The texts are first stored in
 * a page block of UTF-16 fields at fixed byte offsets and then read back from it for drawing, so a
 * text cut to its field is cut on paper too. The chart is painted separately into a PNG in the
 * Temp folder and then placed on the PDF page. Table and chart share one row count and divide each
 * force by the same unit factor, which must not be zero.
 */
#include "Strivel/CalibrateVZK/CalibrationReport.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "Platform/Module.h"
#include "Platform/Process.h"
#include "Platform/Trace.h"
#include "Shared/Dialogs/BigMessageBox.h"

namespace fs = std::filesystem;

namespace calibration {

namespace {

// Indexed by tm_mon, which runs from 0 to 11, so the order matters. The names stay English
// whatever the locale.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The offset is in bytes, the width in 16-bit units with the terminating zero included. The first
// entry, 418 with width 20, takes 40 bytes, so the next one starts at 458.
struct Label {
    size_t offset;
    size_t width;
    const char* text;
};
constexpr Label kLabelBlock[] = {
    {418, 20, "COMPANY"}, {458, 25, "CRIMP FORCE MONITOR"}, {508, 8, "MODEL:"}, {524, 20, "SERIAL NUMBER:"},
    {564, 10, "CHANNEL"}, {584, 20, "CALIBRATION SYSTEM"}, {624, 20, "MAKE:"}, {664, 20, "MODEL:"},
    {704, 20, "SERIAL NUMBER:"}, {744, 20, "CALIBRATION DATE:"}, {784, 20, ""}, {824, 10, "DATE:"},
    {844, 20, "SIGNATURE:"}, {884, 20, "SENSOR"}, {924, 20, "MODEL:"}, {964, 20, "SERIAL NUMBER:"},
};

// Looks up the width by exact offset but takes the text from the page. An offset that is not in
// the table gives an empty text, so a mistyped number makes a label vanish without an error.
std::string LabelAt(const ReportPage& page, size_t offset) {
    for (const Label& l : kLabelBlock)
        if (l.offset == offset) return page.Text(l.offset, l.width);
    return {};
}

std::tm Local(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return t;
}

// Index 3 is kN, where one decimal would be a step of 100 N; three decimals bring it down to 1 N.
// The other units get one decimal.
QString Value(double v, uint8_t unitIndex) {
    return QString::asprintf(unitIndex == 3 ? "%.3f" : "%.1f", v);
}

// The page is drawn in points on a US Letter sheet, landscape; the PDF
// writer's origin is the top left corner.
constexpr double kPageWidth = 792, kPageHeight = 612;
// Half the 1000 by 650 pixels of the chart image in each direction. Changing the proportions of
// only one of them would stretch the chart.
const QRectF kChartRect(25, 125, 500, 325);
// The chart ends at x 525, so a table 200 wide starting at 550 stays clear of it and ends at 750,
// inside the sheet.
constexpr double kTableLeft = 550, kTableTop = 95, kRowHeight = 18;

}  // namespace

// A width of 20 keeps at most 19 units, since the last is reserved for the zero. The rest of the
// field is filled with zeros, so a shorter text leaves nothing of a longer one before it. A field
// that would pass the end of the page is not written at all.
void ReportPage::SetText(size_t offset, size_t chars, const std::string& utf8) {
    if (chars == 0 || offset + chars * 2 > kSize) return;
    std::u16string wide = QString::fromStdString(utf8).toStdU16String();
    if (wide.size() > chars - 1) wide.resize(chars - 1);
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = i < wide.size() ? wide[i] : u'\0';
        bytes[offset + 2 * i] = uint8_t(c & 0xFF);
        bytes[offset + 2 * i + 1] = uint8_t(c >> 8);
    }
}

// Ends at the first zero, at the field's width or at the end of the page, whichever comes first,
// so a field without a zero is still read within bounds.
std::string ReportPage::Text(size_t offset, size_t chars) const {
    std::u16string wide;
    for (size_t i = 0; i < chars && offset + 2 * i + 1 < kSize; ++i) {
        const char16_t c = char16_t(bytes[offset + 2 * i] | (bytes[offset + 2 * i + 1] << 8));
        if (c == 0) break;
        wide += c;
    }
    return QString::fromStdU16String(wide).toStdString();
}

// An unknown mode gives an empty name, and the report then prints its model line blank.
std::string ModelName(uint8_t unitMode) {
    switch (unitMode) {
    case 1: return "KRM910";
    case 2: return "KRM920";
    case 201: return "VZK610";
    case 202: return "VZK620";
    case 203: return "VZK613";
    case 204: return "VZK623";
    case 205: return "VZK810";
    case 206: return "VZK813";
    case 207: return "VZK823";
    case 208: return "VZK700";
    default: return {};
    }
}

// The index follows the order of kUnits in CalibrationMath.h, though the names are spelled
// differently here: 0 gives (Lbs), 3 gives (kN), and 4 or more gives nothing.
std::string UnitText(uint8_t unitIndex) {
    static constexpr const char* kNames[] = {"Lbs", "Kg", "N", "kN"};
    return unitIndex < 4 ? std::string("(") + kNames[unitIndex] + ")" : std::string();
}

// A zero on either side ends the count, even if later samples are filled. Measured values 500, 0,
// 900 give one row.
int CountRows(const std::array<double, 8>& measured, const std::array<double, 8>& applied) {
    int rows = 0;
    while (rows < 8 && measured[size_t(rows)] != 0.0 && applied[size_t(rows)] != 0.0) ++rows;
    return rows;
}

std::string ReportDate(std::time_t when) {
    const std::tm t = Local(when);
    char text[48];
    std::snprintf(text, sizeof text, "%s %02d, %d", kMonths[t.tm_mon], t.tm_mday, t.tm_year + 1900);
    return text;
}

// The stem is only as fine as one second, which is why UniqueReportPath has to tell equal stems
// apart.
std::string ReportFileStem(std::time_t when) {
    const std::tm t = Local(when);
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d %d-%02d-%02d-%02d", kMonths[t.tm_mon], t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Only picks a name and creates nothing, so the name is not reserved until the caller writes the
// file. If looking fails, exists returns false and the current name is taken as free.
fs::path UniqueReportPath(const fs::path& reports, std::time_t when) {
    const std::string stem = ReportFileStem(when);
    fs::path path = reports / (stem + ".pdf");
    std::error_code ec;
    // Two reports of one second keep both.
    for (int n = 2; fs::exists(path, ec) && n < 1000; ++n) path = reports / (stem + " (" + std::to_string(n) + ").pdf");
    return path;
}

ReportPage MakeReportPage(const ReportInputs& in, std::time_t when) {
    ReportPage page;
    const stReportInfo& info = in.info;
    // Press 2 selects the second sensor; any other value selects the first, which keeps the index
    // inside the two-element arrays.
    const size_t press = in.info.press == 2 ? 1 : 0;
    page.SetText(ReportPage::kDate, 20, ReportDate(when));
    page.SetText(ReportPage::kModel, 26, ModelName(in.unitMode));
    page.SetText(ReportPage::kPress, 26, std::to_string(int(info.press)));
    page.SetText(ReportPage::kMonitorSerial, 26, info.monitorSerial);
    page.SetText(ReportPage::kSensorPart, 26, info.sensorPartNumber[press]);
    page.SetText(ReportPage::kSensorSerial, 26, info.sensorSerialNumber[press]);
    for (const Label& l : kLabelBlock) page.SetText(l.offset, l.width, l.text);
    page.SetText(ReportPage::kCompany, 60, info.company);
    // Lines end at each CR (its LF skipped); the block holds five, the rest are dropped.
    size_t line = 0, start = 0;
    const std::string& a = info.address;
    // An empty address passes once and stores one empty line. For "A", CR, LF, "B" the CR is found
    // at 1, start moves to 2 and then past the LF to 3, and "B" becomes the second line. An LF
    // without a CR before it does not end a line.
    while (line < ReportPage::kAddressLines && start <= a.size()) {
        const size_t cr = a.find('\r', start);
        const std::string text = a.substr(start, cr == std::string::npos ? std::string::npos : cr - start);
        page.SetText(ReportPage::kAddress + line * ReportPage::kAddressLine * 2, ReportPage::kAddressLine, text);
        ++line;
        if (cr == std::string::npos) break;
        start = cr + 1;
        if (start < a.size() && a[start] == '\n') ++start;
    }
    page.SetText(ReportPage::kDeviceMake, 18, info.deviceMake);
    page.SetText(ReportPage::kDeviceModel, 18, info.deviceModel);
    page.SetText(ReportPage::kDeviceSerial, 26, info.deviceSerial);
    page.SetText(ReportPage::kDeviceDateCode, 20, info.deviceDateCode);
    return page;
}

// Applied force runs along x and measured force along y, both up to the same top value, so a
// perfect monitor would follow the plot's diagonal. Returns false when the PNG cannot be saved.
bool DrawChart(const fs::path& png, const ReportInputs& in, int rows) {
    QImage image(1000, 650, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot(110, 70, 840, 480);
    double top = 0;
    for (int i = 0; i < rows; ++i)
        top = std::max({top, in.applied[size_t(i)] / in.unitFactor, in.measured[size_t(i)] / in.unitFactor});
    // Leaves room for the upper limit at the highest force plus 5 percent: 1000 with a limit of 5
    // gives 1000 * 1.05 * 1.05 = 1102.5. The fallback of 1 keeps the mapping below from dividing
    // by zero.
    top = top > 0 ? top * (1.0 + in.info.limitPercent / 100.0) * 1.05 : 1.0;
    // Image rows grow downward, so y is taken from the bottom edge. Zero lands on pixel (110, 550)
    // and (top, top) on (950, 70).
    auto at = [&](double x, double y) {
        return QPointF(plot.left() + x / top * plot.width(), plot.bottom() - y / top * plot.height());
    };
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    p.setFont(font);
    p.drawText(QRectF(0, 10, image.width(), 40), Qt::AlignCenter, "Crimp Force Monitor");
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(plot);
    for (int t = 0; t <= 5; ++t) {
        const double v = top * t / 5;
        const QPointF x = at(v, 0), y = at(0, v);
        p.drawLine(x, x + QPointF(0, 6));
        p.drawText(QRectF(x.x() - 50, x.y() + 8, 100, 20), Qt::AlignCenter, QString::number(v, 'f', 1));
        p.drawLine(y, y - QPointF(6, 0));
        p.drawText(QRectF(y.x() - 110, y.y() - 10, 100, 20), Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', 1));
    }
    const QString unit = QString::fromStdString(UnitText(in.unitIndex));
    p.drawText(QRectF(plot.left(), plot.bottom() + 35, plot.width(), 30), Qt::AlignCenter, "Applied Force " + unit);
    // Moves the origin to the middle of the plot's height and turns it, so the axis title reads
    // upward. Without the restore, everything drawn later would be turned as well.
    p.save();
    p.translate(25, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -15, plot.height(), 30), Qt::AlignCenter, "Measure Force " + unit);
    p.restore();
    // The limit band around the ideal line.
    const double k = in.info.limitPercent / 100.0;
    p.setPen(QPen(QColor(200, 0, 0), 2, Qt::DashLine));
    // The upper line y = x * (1 + k) leaves through the top edge, the lower line y = x * (1 - k)
    // through the right edge. With top 1102.5 and k 0.05 they end at x = 1050 and y = 1047.375.
    p.drawLine(at(0, 0), at(top / (1 + k), top));
    p.drawLine(at(0, 0), at(top, top * (1 - k)));
    p.drawText(QRectF(plot.left() + 10, plot.top() + 10, 400, 24), Qt::AlignLeft,
               QString::asprintf("Calibration Limit +/- %.0f%%", in.info.limitPercent));
    p.setPen(QPen(QColor(0, 70, 170), 3));
    p.setBrush(QColor(0, 70, 170));
    QPainterPath path;
    for (int i = 0; i < rows; ++i) {
        const QPointF pt = at(in.applied[size_t(i)] / in.unitFactor, in.measured[size_t(i)] / in.unitFactor);
        // The first point only places the pen. A lineTo there would draw a stray line from the
        // image's corner.
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        p.drawEllipse(pt, 5, 5);
    }
    // The markers need the brush, but the open curve would be filled as an area with it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.drawText(QRectF(plot.right() - 150, plot.bottom() - 40, 140, 24), Qt::AlignRight, "Actual");
    p.end();
    return image.save(QString::fromStdString(png.string()), "PNG");
}

// Returns the path only when a file with content is on disk. Errors from making the folders are
// ignored here; an unwritable target shows when the painter cannot begin.
std::optional<fs::path> WriteReport(const ReportInputs& in, const fs::path& dataFolder, std::time_t when) {
    std::error_code ec;
    const fs::path temp = dataFolder / "Temp", reports = dataFolder / "Reports";
    fs::create_directories(temp, ec);
    fs::create_directories(reports, ec);
    const int rows = CountRows(in.measured, in.applied);
    const ReportPage page = MakeReportPage(in, when);
    const fs::path pdf = UniqueReportPath(reports, when);

    // The chart of an earlier report is never placed in this one.
    const fs::path png = temp / "temp.png";
    fs::remove(png, ec);
    // Without rows nothing is drawn. When drawing or saving fails, the report is still written,
    // with the chart's place left blank.
    const bool chart = rows > 0 && DrawChart(png, in, rows);

    // At 72 dots per inch one painter unit is one point, which the fixed coordinates below rely
    // on, and zero margins put the origin on the sheet's corner. The layout is set before the
    // painter begins, so that the first page already has it.
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setTitle("Calibration report");
    writer.setCreator("CalibrateVZK");
    QPainter p;
    if (!p.begin(&writer)) {
        platform::DebugTrace("Calibration report: " + pdf.string() + " cannot be written");
        return std::nullopt;
    }
    auto text = [&](double x, double y, double w, double h, double size, const std::string& s, int flags = Qt::AlignLeft,
                    bool bold = false) {
        QFont font("DejaVu Sans");
        font.setPointSizeF(size);
        font.setBold(bold);
        p.setFont(font);
        p.drawText(QRectF(x, y, w, h), flags | Qt::AlignVCenter, QString::fromStdString(s));
    };
    // The numbers passed to it below are byte offsets from kLabelBlock.
    auto label = [&](size_t offset) { return LabelAt(page, offset); };

    // Header: the customer, the monitor, the sensor.
    text(25, 15, 250, 14, 9, label(418), Qt::AlignLeft, true);
    text(25, 30, 300, 14, 10, page.Text(ReportPage::kCompany, 60), Qt::AlignLeft, true);
    for (size_t line = 0; line < ReportPage::kAddressLines; ++line)
        text(25, 45 + 12 * line, 300, 12, 8, page.Text(ReportPage::kAddress + line * ReportPage::kAddressLine * 2, 57));
    text(340, 15, 220, 14, 9, label(458), Qt::AlignLeft, true);
    text(340, 30, 90, 12, 8, label(508));
    text(430, 30, 140, 12, 8, page.Text(ReportPage::kModel, 26));
    text(340, 43, 90, 12, 8, label(524));
    text(430, 43, 140, 12, 8, page.Text(ReportPage::kMonitorSerial, 26));
    text(340, 56, 90, 12, 8, label(564));
    text(430, 56, 140, 12, 8, page.Text(ReportPage::kPress, 26));
    text(580, 15, 200, 14, 9, label(884), Qt::AlignLeft, true);
    text(580, 30, 90, 12, 8, label(924));
    text(670, 30, 120, 12, 8, page.Text(ReportPage::kSensorPart, 26));
    text(580, 43, 90, 12, 8, label(964));
    text(670, 43, 120, 12, 8, page.Text(ReportPage::kSensorSerial, 26));
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(25, 85), QPointF(kPageWidth - 25, 85));

    // With no complete row the table and chart are left out, but the title and footer below are
    // still drawn and the report counts as written.
    if (rows > 0) {
        // The table of the verification pairs in the report's unit.
        text(kTableLeft, kTableTop, 66, 12, 9, "Sample", Qt::AlignHCenter, true);
        // The Actual column shows the applied force, the VZK column the measured one.
        text(kTableLeft + 67, kTableTop, 66, 12, 9, "Actual", Qt::AlignHCenter, true);
        text(kTableLeft + 133, kTableTop, 67, 12, 9, "VZK", Qt::AlignHCenter, true);
        for (int i = 0; i < rows; ++i) {
            // The heading takes the first slot, so sample 1 sits at y 113 and sample 8 at 239.
            const double y = kTableTop + kRowHeight * (i + 1);
            text(kTableLeft, y, 66, 12, 9, std::to_string(i + 1), Qt::AlignHCenter);
            text(kTableLeft + 67, y, 66, 12, 9, Value(in.applied[size_t(i)] / in.unitFactor, in.unitIndex).toStdString(),
                 Qt::AlignHCenter);
            text(kTableLeft + 133, y, 67, 12, 9, Value(in.measured[size_t(i)] / in.unitFactor, in.unitIndex).toStdString(),
                 Qt::AlignHCenter);
        }
        // The extra row covers the heading. With eight rows the frame is 162 high, from y 92 to
        // 254, and the unit is written below it.
        p.drawRect(QRectF(kTableLeft, kTableTop - 3, 200, kRowHeight * (rows + 1)));
        text(kTableLeft, kTableTop + kRowHeight * (rows + 1) + 4, 200, 12, 8, UnitText(in.unitIndex), Qt::AlignHCenter);
        if (chart) {
            QImage image;
            if (image.load(QString::fromStdString(png.string()))) p.drawImage(kChartRect, image);
        }
    }
    text(25, 100, 500, 18, 12, "Applied Force vs Measured Force", Qt::AlignHCenter, true);

    // Footer: the calibration device, the date and the signature.
    const double footer = 480;
    p.drawLine(QPointF(25, footer - 8), QPointF(kPageWidth - 25, footer - 8));
    text(25, footer, 250, 14, 9, label(584), Qt::AlignLeft, true);
    // Each value is paired with the offset of its label, so the loop keeps the two on one line.
    // Reading uses the same widths as MakeReportPage used for storing.
    const std::pair<size_t, std::string> device[] = {
        {624, page.Text(ReportPage::kDeviceMake, 18)},
        {664, page.Text(ReportPage::kDeviceModel, 18)},
        {704, page.Text(ReportPage::kDeviceSerial, 26)},
        {744, page.Text(ReportPage::kDeviceDateCode, 20)},
    };
    for (size_t i = 0; i < 4; ++i) {
        text(25, footer + 16 + 13 * i, 120, 12, 8, label(device[i].first));
        text(150, footer + 16 + 13 * i, 200, 12, 8, device[i].second);
    }
    text(420, footer + 16, 60, 12, 9, label(824), Qt::AlignLeft, true);
    text(490, footer + 16, 200, 12, 9, page.Text(ReportPage::kDate, 20));
    text(420, footer + 50, 80, 12, 9, label(844), Qt::AlignLeft, true);
    // A rule to sign on, level with the bottom of the label's box: 480 + 50 + 12 = 542.
    p.drawLine(QPointF(505, footer + 62), QPointF(kPageWidth - 25, footer + 62));
    (void)kPageHeight;
    // Ending the painter completes the PDF, so the file's existence and size mean something only
    // after this.
    p.end();
    if (!fs::exists(pdf, ec) || fs::file_size(pdf, ec) == 0) return std::nullopt;
    return pdf;
}

// An unset or empty variable falls back to the desktop's default opener. Report names contain
// spaces, so the path is an argument of its own and not part of a joined command line.
bool ShowReport(const fs::path& pdf) {
    const char* configured = std::getenv("STRIVEL_PDF_VIEWER");
    const std::string viewer = configured && *configured ? configured : "xdg-open";
    return platform::StartProcess({viewer, pdf.string()});
}

// Needs a running QApplication. Override cursors stack, so the one set here is removed once,
// before the result is looked at, and a failed report leaves no wait cursor behind. A report that
// could not be written ends without a message box; the box is for a viewer that did not start, and
// the PDF then stays in the Reports folder.
void BuildReport(const ReportInputs& in, bool waitCursor) {
    if (waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto pdf = WriteReport(in, platform::DataFolder(), std::time(nullptr));
    if (waitCursor) QApplication::restoreOverrideCursor();
    if (!pdf) return;
    if (!ShowReport(*pdf)) {
        CBigMessageBox box(0, nullptr);
        box.ShowOnce("Error", "Calibration report created. PDF Viewer not installed, contact Vexum for update.",
                     CBigMessageBox::MB_FLAG_OK, false);
    }
}

}  // namespace calibration
