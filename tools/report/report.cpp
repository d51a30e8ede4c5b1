/*
 * Turns one rendered audio file and the input it came from into an HTML page of inline SVG charts,
 * and lists several such pages in an index. WriteReport reads both headers, settles a common time
 * span, runs the analyses on threads, joins them, and hands the results to one builder per panel.
 * A builder sets the ranges of a local Chart, appends SVG text to its body and returns a section
 * of markup; some also give back a phrase for the headline. Coordinates become text as soon as an
 * element is added, so ranges must be set before ticks or curves. The pieces meet in Page and
 * reach the disk through WriteFileAtomically.
 */
#include "report/report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <tuple>

#include "cli/exit_codes.h"
#include "cli/text.h"
#include "cli/utf8.h"
#include "io/platform.h"
#include "io/staged_file.h"
#include "report/png.h"

namespace aswf_report {

namespace {

// The horizontal geometry is shared by every chart: 960 units wide, less 70 for the labels at the
// left and 20 at the right, leaves a plot of 870 units.
constexpr double kWidth = 960.0;
constexpr double kLeft = 70.0, kRight = 20.0;
// One analysis column per unit of plot width, 870 of them. WriteReport passes this count to the
// analyses and WaveformPanel reads their minima and maxima by the same index, so analysis and
// drawing must keep using the one constant.
constexpr int kColumns = static_cast<int>(kWidth - kLeft - kRight);

using aswf_render::CentsOfKey;
using aswf_render::Format;
using aswf_render::kEnDash;
using aswf_render::kTimes;
using aswf_render::MinusSign;
namespace platform = aswf_render::platform;

// A figure in the page's text, with a minus sign where it is negative. A
// value that rounds to zero at the figure's precision is shown as zero,
// unsigned: "-0.0 dB" would claim a direction the figure cannot tell.
std::string Figure(const char* pattern, double value) {
    std::string text = Format(pattern, value);
    // Removes the first sign found, so that texts can be compared by their digits alone. With
    // "%+.1f dB", zero reads "+0.0 dB" and -0.04 reads "-0.0 dB"; both become "0.0 dB".
    const auto unsign = [](std::string figure) {
        const size_t sign = figure.find_first_of("+-");
        if (sign != std::string::npos) figure.erase(sign, 1);
        return figure;
    };
    const std::string zero = unsign(Format(pattern, 0.0));
    // Comparing the formatted texts, not the numbers, lets the pattern decide what counts as zero:
    // -0.04 is zero to "%.1f" but keeps its sign under "%.2f".
    if (unsign(text) == zero) return zero;
    return aswf_render::MinusSign(text);
}

// Coordinates keep one decimal: enough for a screen, and the page stays small.
std::string C(double v) { return Format("%.1f", std::isfinite(v) ? v : 0.0); }

// Text for the page, which declares UTF-8: a byte of a name that is no
// part of a UTF-8 character (a name from a Latin-1 system, say) becomes
// U+FFFD, where an XML reader would otherwise stop.
std::string Escape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t length = aswf_render::Utf8CharLength(text, i);
        // A length of 0 marks a byte that belongs to no character. It yields one replacement and
        // moves on by a single byte, so the loop makes progress and picks up again at the next
        // good character.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // A character of several bytes is copied whole and skips the switch below, which looks at
        // single bytes.
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Newline and tab are the two characters below 0x20 that stay; a carriage return is
            // dropped with the rest.
            default:
                // Control characters have no place in XML text.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
        }
    }
    return out;
}

// The leading space lets calls be chained straight after a tag's name or another attribute. The
// value goes through Format, not Figure, so that a negative number keeps the plain hyphen a
// program can parse. The name is not escaped and must be fit for an attribute as it stands.
std::string Attr(const std::string& name, double value, const char* pattern = "%.3f") {
    return " data-" + name + "=\"" + Format(pattern, value) + "\"";
}

// Shortens to thousands from 1000 Hz up: 50 gives "50", 1250 gives "1.25k" and 16000 gives "16k",
// where the decimals are dropped from 10000 up.
std::string FrequencyLabel(double hz) {
    if (hz >= 1000.0) return Format(hz >= 10000.0 ? "%.0fk" : "%.3gk", hz / 1000.0);
    return Format("%.0f", hz);
}

// A chart's frame: the data ranges and their mapping onto the SVG.
struct Chart {
    // With these defaults the plot is 300 - 16 - 46 = 238 units high; the 46 below it hold the
    // tick labels and the axis title.
    double height = 300.0, top = 16.0, bottom = 46.0;
    // Each pair must differ, since the mappings divide by the difference. With logX, x0 and x1
    // must also be positive, since X takes the logarithm of their ratio.
    double x0 = 0.0, x1 = 1.0, y0 = 0.0, y1 = 1.0;
    bool logX = false;
    // SVG paints in document order, so what is appended later covers what came before: grids go in
    // first, curves and marks after.
    std::string body;

    double InnerWidth() const { return kWidth - kLeft - kRight; }
    // Maps a value to a horizontal position. On a log axis from 20 to 20000, 200 lies a third of
    // the way along, at 70 + 870 / 3 = 360. The clamp lets a value run 1 % past either edge, 8.7
    // units, so a curve can be seen to leave the plot without its coordinates growing without
    // bound.
    double X(double v) const {
        const double t = logX ? std::log(v / x0) / std::log(x1 / x0) : (v - x0) / (x1 - x0);
        return kLeft + std::clamp(t, -0.01, 1.01) * InnerWidth();
    }
    // SVG counts y downwards, so the fraction is subtracted from the lower edge: with the default
    // sizes y0 lands on 254 and y1 on 16. The clamp leaves 2 % of overshoot at each end.
    double Y(double v) const {
        const double t = (v - y0) / (y1 - y0);
        return height - bottom - std::clamp(t, -0.02, 1.02) * (height - top - bottom);
    }
    // The inverse of X, without its clamp. SpectrumLine and EqPanel use it to learn which
    // frequency a column of the chart stands for.
    double XValue(double px) const {
        const double t = (px - kLeft) / InnerWidth();
        return logX ? x0 * std::pow(x1 / x0, t) : x0 + t * (x1 - x0);
    }

    // Needs one label for each position, as the two lists are read by the same index.
    void XTicks(const std::vector<double>& at, const std::vector<std::string>& labels,
                const std::string& title) {
        for (size_t i = 0; i < at.size(); ++i) {
            // Positions outside the axis are dropped here, because X would clamp them and pile
            // them up at the edge. Callers can therefore pass more ticks than fit, as
            // FrequencyAxis does.
            if (at[i] < x0 || at[i] > x1) continue;
            const std::string x = C(X(at[i]));
            body += "<line class=\"grid\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + C(top) +
                    "\" y2=\"" + C(height - bottom) + "\"/>";
            body += "<text class=\"tick\" x=\"" + x + "\" y=\"" + C(height - bottom + 16) +
                    "\" text-anchor=\"middle\">" + Escape(labels[i]) + "</text>";
        }
        body += "<text class=\"label\" x=\"" + C(kLeft + InnerWidth() / 2) + "\" y=\"" +
                C(height - 8) + "\" text-anchor=\"middle\">" + Escape(title) + "</text>";
    }
    void YTicks(double step, const std::string& title, const char* pattern = "%g") {
        // Starts at the first multiple of step at or above y0: for -120 to 0 in steps of 20 that
        // gives seven ticks. The small allowance keeps the last tick when repeated addition has
        // overshot y1 by a rounding error. The step must be positive for the loop to end.
        for (double v = std::ceil(y0 / step) * step; v <= y1 + 1e-9; v += step) {
            const std::string y = C(Y(v));
            body += "<line class=\"grid\" x1=\"" + C(kLeft) + "\" x2=\"" + C(kLeft + InnerWidth()) +
                    "\" y1=\"" + y + "\" y2=\"" + y + "\"/>";
            // A sum of steps may miss zero by a tiny amount, which "%g" would print as a long
            // exponent, so anything that close is shown as 0. The offset of 4 brings the text
            // level with its grid line.
            body += "<text class=\"tick\" x=\"" + C(kLeft - 6) + "\" y=\"" + C(Y(v) + 4) +
                    "\" text-anchor=\"end\">" + Figure(pattern, std::fabs(v) < 1e-9 ? 0.0 : v) +
                    "</text>";
        }
        const double middle = (top + height - bottom) / 2;
        body += "<text class=\"label\" x=\"16\" y=\"" + C(middle) +
                "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " + C(middle) + ")\">" +
                Escape(title) + "</text>";
    }
    void FrequencyAxis(const std::string& title) {
        std::vector<double> at;
        std::vector<std::string> labels;
        // Offers 1, 2 and 5 times each power of ten and leaves it to XTicks to discard those off
        // the axis. On an axis from 20 to 24000 Hz, 10 is dropped, 20 to 20000 are drawn, and the
        // rest fall away. The chart's x range must be set before this is called.
        for (double decade = 10.0; decade < x1 * 10; decade *= 10) {
            for (double m : {1.0, 2.0, 5.0}) {
                at.push_back(decade * m);
                labels.push_back(FrequencyLabel(decade * m));
            }
        }
        XTicks(at, labels, title);
    }
    // A line through (x, y) pairs; NaN y breaks it.
    void Line(const std::vector<std::pair<double, double>>& points, const std::string& cls) {
        std::string d;
        // Tells whether the path has a current point to draw from. Heights 1, 2, NaN, 3 give M, L,
        // then M again, so the gap stays open instead of being bridged. An infinite height breaks
        // the line as well.
        bool pen = false;
        for (const auto& [x, y] : points) {
            if (!std::isfinite(y)) {
                pen = false;
                continue;
            }
            d += pen ? 'L' : 'M';
            d += C(X(x));
            d += ' ';
            d += C(Y(y));
            pen = true;
        }
        // A line without a single finite height adds no element at all.
        if (!d.empty()) body += "<path class=\"" + cls + "\" d=\"" + d + "\"/>";
    }
    // The background goes in ahead of the body, or it would cover the drawing. The label is
    // escaped here but the body is inserted as it is, so whoever appends to the body must escape
    // foreign text first.
    std::string Svg(const std::string& label) const {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + C(kWidth) + "\" height=\"" +
               C(height) + "\" viewBox=\"0 0 " + C(kWidth) + " " + C(height) +
               "\" role=\"img\" aria-label=\"" + Escape(label) + "\">" +
               "<rect class=\"plot\" x=\"" + C(kLeft) + "\" y=\"" + C(top) + "\" width=\"" +
               C(InnerWidth()) + "\" height=\"" + C(height - top - bottom) + "\"/>" + body +
               "</svg>";
    }
};

// Escapes the title alone. The caption, the SVG and the extra part are taken as finished markup,
// so callers pass the caption through Escape themselves, and data must be empty or begin with a
// space, as Attr makes it.
std::string Panel(const std::string& id, const std::string& title, const std::string& data,
                  const std::string& svg, const std::string& caption,
                  const std::string& extra = "") {
    return "<section class=\"panel\" id=\"" + id + "\"" + data + "><h2>" + Escape(title) +
           "</h2>\n" + svg + "\n<p class=\"caption\">" + caption + "</p>" + extra + "</section>\n";
}

// Each first item is a CSS class that picks the swatch's colour from the ".key" rules of kStyle,
// so a new class needs a rule there too. It is written unescaped; the text beside it is escaped.
std::string Legend(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string html = "<p class=\"legend\">";
    for (const auto& [cls, text] : items) {
        html += "<span class=\"key " + cls + "\"></span>" + Escape(text) + " ";
    }
    return html + "</p>";
}

// Rounds span / wanted up to 1, 2, 5 or 10 times a power of ten. A span of 37 with 10 wanted gives
// 3.7, whose power of ten is 1, so the step is 5. The span must be above zero, for the logarithm;
// WriteReport makes sure of that for the time axis by a floor of one sample.
double NiceStep(double span, int wanted) {
    const double raw = span / std::max(wanted, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * magnitude >= raw) return m * magnitude;
    }
    // By arithmetic ten times the magnitude is enough, so this is reached only if rounding in the
    // logarithm or the power tips the comparison.
    return 10.0 * magnitude;
}

// About ten ticks of seconds from 0 to spanSeconds.
void TimeTicks(Chart& chart, double spanSeconds, const std::string& title) {
    // A span of 37 s gets a step of 5 and ticks at 0, 5 and so on up to 35; the count follows the
    // step and is seldom exactly ten.
    const double step = NiceStep(spanSeconds, 10);
    std::vector<double> at;
    std::vector<std::string> labels;
    for (double t = 0.0; t <= spanSeconds + 1e-9; t += step) {
        at.push_back(t);
        labels.push_back(Format(step < 1.0 ? "%.1f" : "%.0f", t));
    }
    chart.XTicks(at, labels, title);
}

// Shows a gain with its plus and a loss with its minus, while a change that rounds to nothing
// loses its sign through Figure: 0.04 reads "0.0 dB".
std::string SignedDb(double db) { return Figure("%+.1f dB", db); }

// --- waveform ---------------------------------------------------------------

// "both channels", or for a mono file "its one channel".
std::string Channels(const WavInfo& info) {
    return info.channels == 2 ? "both channels" : "its one channel";
}

// Codes at full scale, as the renderer counted them, in each pixel column
// of the output's time axis.
struct ClipMarks {
    size_t total = 0;
    std::vector<size_t> perColumn;
};

ClipMarks MarkClips(const ReportRequest& request, int sampleRate, double spanSeconds) {
    ClipMarks marks;
    // One counter per column from the start, so that WaveformPanel can walk the vector even when
    // no block has clipped.
    marks.perColumn.assign(static_cast<size_t>(kColumns), 0);
    for (size_t block = 0; block < request.clipsPerBlock.size(); ++block) {
        const uint32_t count = request.clipsPerBlock[block];
        if (count == 0) continue;
        marks.total += count;
        // A block is placed by its middle. Block 10 of 1024 frames at 48000 Hz lies at 10.5 * 1024
        // / 48000 = 0.224 s; in a span of 10 s that is 19.5 columns in, so column 19. The times
        // are the output's own, so the tempo plays no part.
        const double seconds = (static_cast<double>(block) + 0.5) * request.clipBlockFrames /
                               static_cast<double>(sampleRate);
        // The clamp keeps the index inside the vector when the last block's middle lies at or
        // beyond the end of the span. Several blocks can share a column, hence the sum below.
        const auto column = static_cast<size_t>(
            std::clamp(seconds / spanSeconds * kColumns, 0.0, static_cast<double>(kColumns - 1)));
        marks.perColumn[column] += count;
    }
    return marks;
}

std::string WaveformPanel(const FileAnalysis& in, const FileAnalysis& out, double tempo,
                          double spanSeconds, const ClipMarks& clips) {
    Chart chart;
    chart.height = 330.0;
    chart.x0 = 0.0;
    chart.x1 = spanSeconds;
    // Full scale is 1 unit, so the input fills 0.25 to 2.25 and the output -2.25 to -0.25. The
    // empty half unit between them is where the clip ticks are drawn.
    chart.y0 = -2.45;
    chart.y1 = 2.45;
    // Two strips: the input above (centred on +1.25), the output below.
    const auto strip = [&](const FileAnalysis& a, double centre, const std::string& cls) {
        std::string d;
        for (int c = 0; c < kColumns; ++c) {
            // A column whose minimum and maximum are both zero gets no bar, which keeps the path
            // short; the centre line drawn afterwards shows there instead.
            if (a.low[static_cast<size_t>(c)] == 0.0f && a.high[static_cast<size_t>(c)] == 0.0f)
                continue;
            // Half a unit in is the middle of the column, so a stroke one unit wide covers exactly
            // that column.
            const double x = kLeft + c + 0.5;
            d += 'M';
            d += C(x);
            d += ' ';
            d += C(chart.Y(centre + a.high[static_cast<size_t>(c)]));
            d += 'V';
            // The extra half unit gives the stroke some length where the highest and the lowest
            // value coincide, which would otherwise draw nothing.
            d += C(chart.Y(centre + a.low[static_cast<size_t>(c)]) + 0.5);
        }
        chart.body += "<path class=\"" + cls + " bars\" d=\"" + d + "\"/>";
        chart.body += "<line class=\"zero\" x1=\"" + C(kLeft) + "\" x2=\"" + C(kWidth - kRight) +
                      "\" y1=\"" + C(chart.Y(centre)) + "\" y2=\"" + C(chart.Y(centre)) + "\"/>";
    };
    // Both strips are laid out in output time. At a tempo of 2, ten seconds of input take up five
    // seconds of this axis, which is how WriteReport sized the input's columns.
    TimeTicks(chart, spanSeconds,
              tempo == 1.0 ? "time, s"
                           : "output time, s (the input's time divided by the tempo, " +
                                 Format("%g", tempo) + ")");
    // Each position is a strip's centre, 1.25 or -1.25, with 1 added or taken away, so these must
    // move together with the centres given to strip below.
    const std::vector<std::pair<double, std::string>> stripLabels = {
        {2.25, "+1"},  {1.25, "input"},   {0.25, "\u22121"},
        {-0.25, "+1"}, {-1.25, "output"}, {-2.25, "\u22121"}};
    for (const auto& [v, text] : stripLabels) {
        chart.body += "<text class=\"tick\" x=\"" + C(kLeft - 6) + "\" y=\"" + C(chart.Y(v) + 4) +
                      "\" text-anchor=\"end\">" + text + "</text>";
    }
    strip(in, 1.25, "in");
    strip(out, -1.25, "out");
    // A tick above the output wherever codes reached full scale, taller
    // with more of them.
    size_t places = 0, most = 1;
    // The largest count sets the scale for the ticks. It starts from 1, so the logarithm divided
    // by below cannot be zero.
    for (const size_t count : clips.perColumn) most = std::max(most, count);
    for (size_t c = 0; c < clips.perColumn.size(); ++c) {
        if (clips.perColumn[c] == 0) continue;
        // Counts marked columns, not runs: clipping that spreads over three neighbouring columns
        // is reported as three places.
        ++places;
        const double x = kLeft + static_cast<double>(c) + 0.5;
        // The logarithm keeps a lone clipped code visible beside a dense stretch. With 100 as the
        // largest count, a column of 100 reaches 0.22 and a column of 1 about 0.118. Starting at
        // -0.02, the longest tick ends at -0.24, just short of the output's full-scale line at
        // -0.25.
        const double reach = 0.1 + 0.12 * std::log1p(static_cast<double>(clips.perColumn[c])) /
                                       std::log1p(static_cast<double>(most));
        chart.body += "<line class=\"clip\"" +
                      Attr("samples", static_cast<double>(clips.perColumn[c]), "%.0f") + " x1=\"" +
                      C(x) + "\" x2=\"" + C(x) + "\" y1=\"" + C(chart.Y(-0.02)) + "\" y2=\"" +
                      C(chart.Y(-0.02 - reach)) + "\"/>";
    }
    const double inSeconds = static_cast<double>(in.frames) / in.info.sampleRate;
    const double outSeconds = static_cast<double>(out.frames) / out.info.sampleRate;
    const std::string data =
        Attr("input-peak-db", Db(in.peak)) + Attr("output-peak-db", Db(out.peak)) +
        Attr("input-rms-db", Db(in.rms)) + Attr("output-rms-db", Db(out.rms)) +
        Attr("input-seconds", inSeconds) + Attr("output-seconds", outSeconds) +
        (clips.total > 0 ? Attr("clipped-samples", static_cast<double>(clips.total), "%.0f")
                         : std::string());
    // Clips are counted per code, so the share is taken of frames times channels. The floor of 1
    // in the division covers an output without frames.
    const double samples = static_cast<double>(out.frames) * out.info.channels;
    const std::string clipped =
        clips.total == 0
            ? std::string()
            : " Clipped: " + std::to_string(clips.total) + " samples (" +
                  Format("%.3g",
                         100.0 * static_cast<double>(clips.total) / std::max(samples, 1.0)) +
                  " %), in " + std::to_string(places) + (places == 1 ? " place" : " places") +
                  " marked in red above the output.";
    // The level change is the ratio of the two RMS values. The input's is held at 1e-12 or more,
    // so a silent input does not lead to a division by zero.
    const std::string caption =
        "Input: peak " + Figure("%.1f", Db(in.peak)) + " dBFS, RMS " + Figure("%.1f", Db(in.rms)) +
        " dBFS, " + Format("%.3f", inSeconds) + " s. Output: peak " + Figure("%.1f", Db(out.peak)) +
        " dBFS, RMS " + Figure("%.1f", Db(out.rms)) + " dBFS, " + Format("%.3f", outSeconds) +
        " s (level " + SignedDb(Db(out.rms / std::max(in.rms, 1e-12))) + ")." + clipped;
    std::vector<std::pair<std::string, std::string>> legend = {
        {"in", "input (minimum to maximum of " + Channels(in.info) + " per column)"},
        {"out", "output (" + Channels(out.info) + ")"}};
    if (clips.total > 0) legend.emplace_back("clip", "codes at full scale (clipped)");
    return Panel("waveform", "Waveform", data,
                 chart.Svg("waveform of the input above and of the output below"), Escape(caption),
                 Legend(legend));
}

// --- long-term spectrum -------------------------------------------------------

// Power in dB per pixel column of a log-frequency chart: the mean of the
// bins under the column, or the interpolated value where they are sparse.
std::vector<std::pair<double, double>> SpectrumLine(const Chart& chart, const Spectra& s,
                                                    const std::vector<double>& bins) {
    // Takes the columns in pairs, which gives 435 points for the 870 units. The chart must already
    // have its log axis and range, since XValue turns each pair's edges into the frequencies to
    // average over.
    std::vector<std::pair<double, double>> points;
    for (int c = 0; c < kColumns; c += 2) {
        const double lo = chart.XValue(kLeft + c), hi = chart.XValue(kLeft + c + 2);
        // The geometric mean is the middle of the pair on a log axis: between 100 and 400 Hz it is
        // 200, not 250.
        const double hz = std::sqrt(lo * hi);
        points.emplace_back(hz, PowerDb(BandPower(bins, s, lo, hi)));
    }
    return points;
}

std::pair<double, double> StrongestComponent(const Spectra& s) {
    // Width of one bin in Hz: 48000 Hz with 8192 points makes it about 5.86.
    const double perBin = static_cast<double>(s.sampleRate) / static_cast<double>(s.fftSize);
    size_t best = 1;
    // The search stops one bin short of the last and begins at bin 1, so the interpolation below
    // has a neighbour on both sides of the peak.
    for (size_t k = 1; k + 1 < s.power.size(); ++k) {
        if (static_cast<double>(k) * perBin >= 20.0 && s.power[k] > s.power[best]) best = k;
    }
    double offset = 0.0;
    if (best + 1 < s.power.size() && s.power[best] > 0.0) {
        const double a = PowerDb(s.power[best - 1]), b = PowerDb(s.power[best]),
                     c = PowerDb(s.power[best + 1]);
        // A parabola through the three levels places the peak between bins. Levels of -6, -1 and
        // -4 dB give a curvature of -8 and an offset of 0.5 * (-6 + 4) / -8 = 0.125 bin upwards.
        // Without a negative curvature there is no summit to find and the offset stays 0; the
        // clamp keeps the result within half a bin.
        const double curvature = a - 2.0 * b + c;
        if (curvature < 0.0) offset = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
    }
    // The frequency carries the offset, but the level is that of the bin itself, not of the
    // parabola's summit.
    return {(static_cast<double>(best) + offset) * perBin, PowerDb(s.power[best])};
}

std::string SpectrumPanel(const FileAnalysis& in, const FileAnalysis& out) {
    Chart chart;
    chart.logX = true;
    chart.x0 = 20.0;
    // Half the input's sample rate serves for both curves, because WriteReport turns away a pair
    // of files whose rates differ.
    chart.x1 = 0.5 * in.info.sampleRate;
    const auto [inHz, inDb] = StrongestComponent(in.spectra);
    const auto [outHz, outDb] = StrongestComponent(out.spectra);
    // The top is the stronger of the two peaks rounded up to 10 dB, but at least 0: 3.2 dB gives
    // 10 and -14 dB gives 0. The axis then reaches 120 dB down from there.
    chart.y1 = std::max(0.0, std::ceil(std::max(inDb, outDb) / 10.0) * 10.0);
    chart.y0 = chart.y1 - 120.0;
    chart.YTicks(20.0, "level, dB (a full-scale sine reads 0)");
    chart.FrequencyAxis("frequency, Hz");
    chart.Line(SpectrumLine(chart, in.spectra, in.spectra.power), "in");
    chart.Line(SpectrumLine(chart, out.spectra, out.spectra.power), "out");
    const double change = Db(out.rms / std::max(in.rms, 1e-12));
    const std::string data = Attr("input-peak-hz", inHz, "%.2f") +
                             Attr("output-peak-hz", outHz, "%.2f") +
                             Attr("level-change-db", change);
    const std::string caption = "Strongest component: input " + Format("%.1f", inHz) + " Hz at " +
                                Figure("%.1f", inDb) + " dB, output " + Format("%.1f", outHz) +
                                " Hz at " + Figure("%.1f", outDb) + " dB; overall level " +
                                SignedDb(change) + ".";
    return Panel(
        "spectrum", "Long-term spectrum", data,
        chart.Svg("long-term spectra of the input and the output"), Escape(caption),
        Legend({{"in", "input"}, {"out", "output"}}) + "<p class=\"note\">Averaged over " +
            std::to_string(in.spectra.frames) + " and " + std::to_string(out.spectra.frames) +
            " Hann-windowed frames of " + std::to_string(in.spectra.fftSize) + " samples; " +
            (in.info.channels == out.info.channels
                 ? "in each, the power of " + Channels(in.info)
                 : std::string("the power of the input's ") +
                       (in.info.channels == 2 ? "two channels" : "one channel") +
                       " and of the output's " + (out.info.channels == 2 ? "two" : "one")) +
            ".</p>");
}

// The other stages in force whose work shows in a panel that compares the
// output's spectrum with the input's, as a note; "" when there are none.
// The vocal panel and the equaliser's each leave out their own stage.
std::string AlsoInFigures(const ReportSettings& s, bool vocalPanel) {
    std::vector<std::string> items;
    if (!vocalPanel && s.vocalMode != 0) {
        items.push_back(std::string("the vocal stage (") +
                        (s.vocalMode == 1 ? "cancel" : "extract") + " over " +
                        Format("%g", s.vocalLowHz) + kEnDash + Format("%g Hz", s.vocalHighHz) +
                        "), which comes before the equaliser");
    }
    if (!s.mix.empty()) {
        items.push_back("the channel matrix (--mix " + s.mix + ")" +
                        (vocalPanel ? ", which comes after the vocal stage" : ""));
    }
    if (s.pitch != 1.0) {
        // The pitch is a frequency ratio and must be positive; a ratio of 2 is 12 semitones and
        // 0.5 is -12.
        const double semitones = 12.0 * std::log2(s.pitch);
        const std::string cents = CentsOfKey(semitones);
        items.push_back("the key change (" + Figure("%+.2f", semitones) + " semitones" +
                        (cents.empty() ? "" : ", " + MinusSign(cents)) +
                        "), which moves the output's spectrum");
    }
    if (vocalPanel && !s.eq.empty()) {
        items.push_back("the equaliser (" + std::to_string(s.eq.size()) +
                        (s.eq.size() == 1 ? " band" : " bands") +
                        "), which comes after the vocal stage");
    }
    // The magnitude is taken because a negative factor turns the signal over without changing its
    // level, and a logarithm needs a positive number.
    if (s.volume != 1.0) items.push_back("the volume (" + SignedDb(Db(std::fabs(s.volume))) + ")");
    if (items.empty()) return "";
    std::string text;
    // The items contain commas of their own, hence the semicolons. The text is escaped once, as a
    // whole, below; the matrix setting in it is free text.
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return "<p class=\"note also\">Also in these figures: " + Escape(text) + ".</p>";
}

// --- equaliser ----------------------------------------------------------------

std::string EqPanel(const FileAnalysis& in, const FileAnalysis& out, const ReportSettings& s,
                    std::string& headline) {
    const int rate = in.info.sampleRate;
    // Bands with a gain of 0, or a centre outside 0 to half the sample rate, are left out of the
    // marks, the table and the caption. The response below is still rendered from the full list of
    // settings.
    std::vector<EqBandSetting> active;
    for (const EqBandSetting& band : s.eq) {
        if (band.gainDb != 0.0 && band.frequencyHz > 0.0 && band.frequencyHz < 0.5 * rate)
            active.push_back(band);
    }
    std::vector<double> response;
    size_t size = 0;
    std::string error;
    const bool rendered = RenderEqResponse(rate, s.eq, response, size, error);
    // If the rendering fails, size may still be 0 and this quotient is then of no use. That does
    // no harm, since responseDb looks at rendered first and does not touch it in that case.
    const double perBin = static_cast<double>(rate) / static_cast<double>(size);
    const auto responseDb = [&](double hz) {
        // Interpolates in a straight line between two bins. At 48000 Hz and a size of 65536, 1000
        // Hz falls at 1365.33, a third of the way from bin 1365 to the next. The index stops at
        // the last bin but one so that its neighbour exists, which requires a response of two
        // values or more.
        return Db(std::max(0.0, rendered ? [&] {
            const double at = hz / perBin;
            const auto i = std::min(static_cast<size_t>(at), response.size() - 2);
            return response[i] + (at - static_cast<double>(i)) * (response[i + 1] - response[i]);
        }()
                                         : 0.0));
    };
    const double volumeDb = Db(s.volume);
    // The spectra's gain over a sixth of an octave, where the input has
    // something to measure.
    double loudest = 0.0;
    // The input's strongest bin is the reference for "something to measure": spectraDb gives up
    // more than 70 dB below it, a factor of 1e-7 in power.
    for (double p : in.spectra.power) loudest = std::max(loudest, p);
    const auto spectraDb = [&](double hz) {
        // A twelfth of an octave to each side: around 1000 Hz that is 943.9 to 1059.5 Hz.
        const double lo = hz * std::exp2(-1.0 / 12.0), hi = hz * std::exp2(1.0 / 12.0);
        const double pin = BandPower(in.spectra.power, in.spectra, lo, hi);
        const double pout = BandPower(out.spectra.power, out.spectra, lo, hi);
        // Written as a negated comparison so that a NaN is refused too. The NaN returned here
        // breaks the curve in Line, keeps the band out of the comparison and reads as "no input
        // there" in the table.
        if (!(pin > loudest * 1e-7) || pin <= 0.0) return std::nan("");
        return PowerDb(pout / pin);
    };

    double extreme = 6.0;
    for (const EqBandSetting& band : active) extreme = std::max(extreme, std::fabs(band.gainDb));
    Chart chart;
    chart.logX = true;
    chart.x0 = 20.0;
    chart.x1 = 0.5 * rate;
    // Leaves 3 dB of room above the largest gain, then rounds up to a multiple of 3: 6 dB gives 9,
    // 7.5 gives 12, and beyond 40 the axis stops. The 6 that extreme starts from keeps small gains
    // from filling the chart.
    chart.y1 = std::min(40.0, std::ceil((extreme + 3.0) / 3.0) * 3.0);
    chart.y0 = -chart.y1;
    chart.YTicks(chart.y1 > 20 ? 10.0 : 3.0, "gain, dB");
    chart.FrequencyAxis("frequency, Hz");
    std::vector<std::pair<double, double>> rLine, sLine;
    // Runs up to and including kColumns, so both curves reach the right edge of the plot.
    for (int c = 0; c <= kColumns; c += 2) {
        const double hz = chart.XValue(kLeft + c);
        if (rendered) rLine.emplace_back(hz, responseDb(hz));
        sLine.emplace_back(hz, spectraDb(hz));
    }
    // The measured line goes in first, so the rendered one lies on top where they coincide.
    chart.Line(sLine, "measured");
    chart.Line(rLine, "response");
    std::string rows;
    // Holds the largest difference over the bands that could be compared, not an average. The flag
    // beside it is needed because 0.0 could mean a perfect match or no comparison at all.
    double agreement = 0.0;
    bool compared = false;
    for (const EqBandSetting& band : active) {
        const std::string x = C(chart.X(band.frequencyHz));
        chart.body += "<line class=\"centre\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
                      C(chart.top) + "\" y2=\"" + C(chart.height - chart.bottom) + "\"/>";
        chart.body += "<circle class=\"asked\" cx=\"" + x + "\" cy=\"" + C(chart.Y(band.gainDb)) +
                      "\" r=\"4\"/>";
        const double r = responseDb(band.frequencyHz);
        const double m = spectraDb(band.frequencyHz);
        // The spectra show the equaliser alone only where no other stage
        // changes them: not after a key change, nor in the vocal stage's band.
        const bool inVocalBand = s.vocalMode != 0 && band.frequencyHz >= s.vocalLowHz &&
                                 band.frequencyHz < s.vocalHighHz;
        if (std::isfinite(m) && s.pitch == 1.0 && !inVocalBand) {
            // The volume acts on the output's spectrum but is no part of the rendered response, so
            // it is taken off first. With 2.9 dB measured, a volume of -3 dB and 5.8 dB rendered,
            // the difference is |2.9 + 3 - 5.8| = 0.1 dB.
            agreement = std::max(agreement, std::fabs(m - volumeDb - r));
            compared = true;
        }
        // Writes the row for the eye and the same figures as data attributes. The attribute for
        // the spectra is left out where there was no input to measure, so that no "nan" gets into
        // the page.
        rows += "<tr class=\"band\"" + Attr("frequency-hz", band.frequencyHz, "%.1f") +
                Attr("q", band.q, "%.4f") + Attr("asked-db", band.gainDb) + Attr("rendered-db", r) +
                (std::isfinite(m) ? Attr("spectra-db", m) : std::string()) + "><td>" +
                Format("%g", band.frequencyHz) + " Hz</td><td>" + Format("%g", band.q) +
                "</td><td>" + SignedDb(band.gainDb) + "</td><td>" +
                (rendered ? SignedDb(r) : "\u2013") + "</td><td>" +
                (std::isfinite(m) ? SignedDb(m) : "no input there") + "</td></tr>";
    }
    // The caption and the headline give the same figures in the same words.
    std::string centres;
    // Names four centres at most, to keep the headline to a line; a fifth band turns the end of
    // the list into an ellipsis, while the table below still has them all.
    for (size_t i = 0; i < active.size() && i < 4; ++i) {
        centres += (i ? ", " : "") + Format("%g", active[i].frequencyHz) + " Hz " +
                   SignedDb(responseDb(active[i].frequencyHz)) + " (asked " +
                   SignedDb(active[i].gainDb) + ")";
    }
    if (active.size() > 4) centres += ", ...";
    const std::string agreed = "the long-term spectra agree within " + Format("%.1f", agreement) +
                               " dB" + (s.vocalMode != 0 ? " outside the vocal stage's band" : "");
    std::string caption;
    // The order matters: a failed rendering is reported before the check for active bands, and the
    // headline further down tests in the same order, so the two cannot disagree.
    if (!rendered) {
        caption = "The response could not be rendered: " + error + ".";
    } else if (active.empty()) {
        caption = "No band is active: every gain is 0 or every frequency out of range.";
    } else {
        caption = "Rendered response at the band centres: " + centres;
        // Without a comparison the caption gives one reason, the one with the widest effect first:
        // a key change moves the whole spectrum, the vocal stage touches its own band, and what
        // remains is an input too weak at the centres.
        if (compared) {
            caption += "; " + agreed + ".";
        } else if (s.pitch != 1.0) {
            caption += "; not compared with the long-term spectra, which the key change moves.";
        } else if (s.vocalMode != 0) {
            caption +=
                "; not compared with the long-term spectra, which the vocal stage also "
                "changes at the band centres.";
        } else {
            caption += "; the input has too little at the band centres to compare.";
        }
    }
    headline = !rendered        ? "eq: the response could not be rendered"
               : active.empty() ? "eq: no active band"
                                : "eq rendered: " + centres + (compared ? "; " + agreed : "");
    const std::string table =
        "<table class=\"bands\"><thead><tr><th>band</th><th>Q</th><th>asked</th><th>rendered "
        "(impulse)</th><th>in the spectra</th></tr></thead><tbody>" +
        rows + "</tbody></table>";
    return Panel("equaliser", "Equaliser",
                 compared ? Attr("spectra-agreement-db", agreement) : std::string(),
                 chart.Svg("equaliser response and the gain measured in the spectra"),
                 Escape(caption),
                 Legend({{"response",
                          "response as the library renders it (an impulse through "
                          "the same bands)"},
                         {"measured", "output over input, long-term spectra (1/6 octave)"},
                         {"asked", "asked gain at each band centre"}}) +
                     AlsoInFigures(s, false) +
                     "<p class=\"note\">Neighbouring bands add up: the response at a centre "
                     "is the asked gain only for a band standing alone.</p>" +
                     table);
}

// --- vocal --------------------------------------------------------------------

std::string VocalPanel(const FileAnalysis& in, const FileAnalysis& out, const ReportSettings& s,
                       std::string& headline) {
    const std::vector<ThirdOctave> bands = ThirdOctaveBands(in.spectra, out.spectra);
    double loudest = 0.0;
    // The strongest mid or side band of the input. Bands more than 70 dB below it are treated as
    // empty in the chart and the table, where a ratio would compare little more than noise.
    for (const ThirdOctave& b : bands) loudest = std::max({loudest, b.midIn, b.sideIn});
    const auto change = [](double pin, double pout) {
        // Needs an input power above zero, which every caller checks first. The clamp turns a band
        // that has vanished altogether into -100 dB, so the axis, the bars and the sums stay
        // finite.
        return std::clamp(PowerDb(pout / pin), -100.0, 40.0);
    };
    double midIn = 0, midOut = 0, sideIn = 0, sideOut = 0, crossIn = 0, crossOut = 0;
    for (const ThirdOctave& b : bands) {
        // A band counts by its centre, so one that straddles a limit is either in as a whole or
        // out as a whole.
        if (b.centreHz < s.vocalLowHz || b.centreHz > s.vocalHighHz) continue;
        // Powers are summed before the ratio is taken, so strong bands weigh more. A band falling
        // from 1 to 0.1 and another staying at 0.01 give 0.11 / 1.01, about -9.6 dB, where
        // averaging their decibels would give -5.
        midIn += b.midIn;
        midOut += b.midOut;
        sideIn += b.sideIn;
        sideOut += b.sideOut;
        crossIn += b.crossIn;
        crossOut += b.crossOut;
    }
    // A mono output (a stereo input written with --channels 1) has no
    // sides: that they are gone tells nothing of the vocal stage.
    const bool monoOut = out.info.channels == 1;
    const bool midOk = midIn > 0.0, sideOk = sideIn > 0.0 && !monoOut,
               crossOk = crossIn > 0.0 && !monoOut;
    // These three hold attenuation, positive where the output is weaker. The 0.0 for a quantity
    // that could not be measured is a filler: its flag must be tested before the number is used,
    // as level and the attributes below do.
    const double midDb = midOk ? -change(midIn, midOut) : 0.0;
    const double sideDb = sideOk ? -change(sideIn, sideOut) : 0.0;
    const double crossDb = crossOk ? -change(crossIn, crossOut) : 0.0;

    double lowest = -20.0;
    for (const ThirdOctave& b : bands) {
        if (b.midIn > loudest * 1e-7) lowest = std::min(lowest, change(b.midIn, b.midOut));
        if (b.sideIn > loudest * 1e-7) lowest = std::min(lowest, change(b.sideIn, b.sideOut));
    }
    Chart chart;
    chart.height = 320.0;
    chart.logX = true;
    chart.x0 = 17.8;
    chart.x1 = std::max(bands.empty() ? 100.0 : bands.back().highHz, 100.0);
    chart.y1 = 10.0;
    // Rounds down to a multiple of 20, so that a deepest change of -33 dB gives an axis to -40.
    // Since lowest starts at -20 and change stops at -100, the axis ends somewhere between those
    // two.
    chart.y0 = std::floor(lowest / 20.0) * 20.0;
    chart.YTicks(chart.y0 < -60 ? 20.0 : 10.0, "output over input, dB");
    chart.FrequencyAxis("third-octave band, Hz");
    std::string rows;
    for (const ThirdOctave& b : bands) {
        // Leaves one unit free at each side of the band, so neighbours stay apart. The left half
        // of what remains is the mid's bar and the right half the sides'.
        const double left = chart.X(b.lowHz) + 1.0, right = chart.X(b.highHz) - 1.0;
        const double half = (right - left) / 2;
        const auto bar = [&](double x, double pin, double pout, const char* cls) {
            if (!(pin > loudest * 1e-7)) return;
            const double v = change(pin, pout);
            // Bars grow from the 0 dB line, upwards for a gain and downwards for a loss. An SVG
            // rectangle needs its upper corner and a positive height, hence the smaller y and the
            // absolute difference; the least height of 0.5 leaves a visible line where nothing
            // changed.
            const double y0 = chart.Y(0.0), y = chart.Y(v);
            chart.body += "<rect class=\"" + std::string(cls) + "\" x=\"" + C(x) + "\" y=\"" +
                          C(std::min(y0, y)) + "\" width=\"" + C(std::max(half - 0.5, 0.5)) +
                          "\" height=\"" + C(std::max(std::fabs(y - y0), 0.5)) + "\"/>";
        };
        bar(left, b.midIn, b.midOut, "mid");
        if (!monoOut) bar(left + half, b.sideIn, b.sideOut, "side");
        const auto cell = [&](double pin, double pout) {
            return pin > loudest * 1e-7 ? SignedDb(change(pin, pout)) : std::string("\u2013");
        };
        rows += "<tr><td>" + Format("%.0f", b.lowHz) + kEnDash + Format("%.0f", b.highHz) +
                " Hz</td><td>" + (monoOut ? std::string("\u2013") : cell(b.crossIn, b.crossOut)) +
                "</td><td>" + cell(b.midIn, b.midOut) + "</td><td>" +
                (monoOut ? std::string("\u2013") : cell(b.sideIn, b.sideOut)) + "</td></tr>";
    }
    for (double edge : {s.vocalLowHz, s.vocalHighHz}) {
        // A limit outside the axis is not drawn, since X would clamp it to the border and show it
        // at the wrong frequency.
        if (edge < chart.x0 || edge > chart.x1) continue;
        const std::string x = C(chart.X(edge));
        chart.body += "<line class=\"edge\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
                      C(chart.top) + "\" y2=\"" + C(chart.height - chart.bottom) + "\"/>";
        chart.body += "<text class=\"tick\" x=\"" + x + "\" y=\"" + C(chart.top + 12) +
                      "\" text-anchor=\"middle\">" + Format("%g Hz", edge) + "</text>";
    }
    chart.body += "<line class=\"zero\" x1=\"" + C(kLeft) + "\" x2=\"" + C(kWidth - kRight) +
                  "\" y1=\"" + C(chart.Y(0)) + "\" y2=\"" + C(chart.Y(0)) + "\"/>";
    const std::string range =
        Format("%g", s.vocalLowHz) + kEnDash + Format("%g", s.vocalHighHz) + " Hz";
    const std::string mode = s.vocalMode == 1 ? "cancel" : "extract";
    // One definition for every figure here, the page's and the demo's
    // line alike: the level of the output over the input's, summed over the
    // stage's band, down to -100 dB (beyond, the output holds nothing of it
    // that 16-bit codes can show). The centre is what a user hears go or
    // stay; the sides what the instruments beside it kept.
    const auto level = [](bool ok, double attenuation) {
        // Turns attenuation back into a change of level, so 18.2 is shown as a minus 18.2 dB, and
        // prints a dash for what could not be measured.
        return !ok ? std::string("\u2013") : SignedDb(-attenuation);
    };
    // The centre that cancel takes out is what both channels hold in
    // phase: the voice, where the instruments are panned aside. The mid
    // holds half of each of those instruments too, which the stage rightly
    // leaves, so its level is no measure of the voice's.
    const std::string figures =
        monoOut ? "mid " + level(midOk, midDb)
                : "centre " + level(crossOk, crossDb) + ", sides " + level(sideOk, sideDb);
    const std::string caption =
        "Vocal " + mode + ", output over input over " + range + ": " + figures +
        (monoOut ? "; the output is mono, a mix of both channels, with no sides to measure"
                 : "; the mid, (L+R)/2, " + level(midOk, midDb)) +
        ".";
    headline = "vocal " + mode + ": " + figures;
    // The same results appear under both signs: a centre weakened by 18.2 dB gives 18.200 as
    // common-attenuation-db and -18.200 as centre-db. A quantity that was not measured has no
    // attribute, so a reader can tell it from a change of zero.
    const std::string data = (midOk ? Attr("mid-attenuation-db", midDb) : std::string()) +
                             (sideOk ? Attr("side-attenuation-db", sideDb) : std::string()) +
                             (crossOk ? Attr("common-attenuation-db", crossDb) : std::string()) +
                             (crossOk ? Attr("centre-db", -crossDb) : std::string()) +
                             (sideOk ? Attr("sides-db", -sideDb) : std::string());
    return Panel(
        "vocal", "Vocal " + mode, data, chart.Svg("change of mid and sides per third-octave band"),
        Escape(caption),
        Legend({{"mid", "mid, (L+R)/2"},
                {"side", "sides ((L\u2212R)/2)"},
                {"edge", "the vocal stage's band"}}) +
            AlsoInFigures(s, true) + "<p class=\"note\">Phase limit " +
            Format("%g", s.phaseLimitDegrees) +
            " degrees. The centre is what both channels hold in phase: the real part of their "
            "cross-spectrum, over the bins where it is positive; in a mix whose instruments sit "
            "to one side each, the voice. The sides are (L\u2212R)/2, what the instruments "
            "beside it kept. The mid holds half of each of those instruments besides. Every "
            "figure is the output's level over the input's, summed over the band (per band "
            "below), down to \u2212100 dB; the renderer's line for this render prints the "
            "same.</p>"
            "<details><summary>Per band</summary><table class=\"bands\"><thead><tr><th>band</th>"
            "<th>centre</th><th>mid</th><th>sides</th></tr></thead><tbody>" +
            rows + "</tbody></table></details>");
}

// The centre of the input and of the output, frame by frame: where the
// voice sits in a mix, and what the vocal stage took from it or kept.
std::string SpectrogramPanel(const FileAnalysis& in, const FileAnalysis& out,
                             const ReportSettings& s, double spanSeconds) {
    const int rate = in.info.sampleRate;
    const auto framesOf = [](const FileAnalysis& a) {
        // The spectrogram is one flat vector with kSpectrogramRows cells per frame, frame after
        // frame, the lowest frequency first, so the frame count follows from its size.
        return static_cast<int>(a.centreSpectrogram.size() / kSpectrogramRows);
    };
    // With no frames on one side there is nothing to compare. WriteReport appends the empty text
    // and the page simply has no such panel.
    if (framesOf(in) == 0 || framesOf(out) == 0) return "";
    float loudest = -200.0f;
    for (const auto* a : {&in, &out}) {
        for (float v : a->centreSpectrogram) loudest = std::max(loudest, v);
    }
    // Colours span 80 dB below the loudest cell of either: the same scale
    // for both, so that a change shows as a change of colour.
    const double topDb = std::ceil(loudest / 10.0) * 10.0, rangeDb = 80.0;
    const Palette palette = HeatPalette();
    constexpr double kStrip = 140.0, kGap = 30.0, kTop = 16.0;
    Chart chart;
    // Two strips of 140 with a gap of 30 between them, 16 above and 46 below for the time axis:
    // 372 units in all.
    chart.height = kTop + 2 * kStrip + kGap + 46.0;
    chart.top = kTop;
    chart.x0 = 0.0;
    chart.x1 = spanSeconds;
    const double lowHz = SpectrogramEdgeHz(0, rate),
                 highHz = SpectrogramEdgeHz(kSpectrogramRows, rate);
    const auto stripY = [&](double stripTop, double hz) {
        // Puts a frequency at its height in a strip, the lowest edge at the bottom and the highest
        // at the top, by logarithm. The labels and the dashed band limits both use it, so they
        // agree with each other.
        return stripTop + kStrip * (1.0 - std::log(hz / lowHz) / std::log(highHz / lowHz));
    };
    const auto strip = [&](const FileAnalysis& a, double stripTop, double timeScale,
                           const char* label) {
        const int frames = framesOf(a);
        // The image wants rows from the top, each running over time, while the analysis stores
        // frame after frame, each from low to high. The loops below therefore swap the axes and
        // turn the rows over.
        std::vector<uint8_t> indices(static_cast<size_t>(frames) * kSpectrogramRows);
        for (int y = 0; y < kSpectrogramRows; ++y) {
            const int row = kSpectrogramRows - 1 - y;  // the image's top row is the highest
            for (int x = 0; x < frames; ++x) {
                const double db = a.centreSpectrogram[static_cast<size_t>(x) * kSpectrogramRows +
                                                      static_cast<size_t>(row)];
                // Places the level within the 80 dB and then on the palette: with a top of -10 dB,
                // a cell of -50 dB is at (-50 + 90) / 80 = 0.5 and gets index 128. Anything
                // quieter than the range takes index 0.
                const double t = std::clamp((db - (topDb - rangeDb)) / rangeDb, 0.0, 1.0);
                indices[static_cast<size_t>(y) * static_cast<size_t>(frames) +
                        static_cast<size_t>(x)] = static_cast<uint8_t>(std::lround(255.0 * t));
            }
        }
        // Frame x is centred spectrogramFirst + x * hop frames in; each
        // column covers a hop around it.
        const double hop = a.spectrogramHop;
        // Half a hop before the first frame's centre, in seconds of the chart. With a first centre
        // at 4096, a hop of 1024, 48000 Hz and a time scale of 2, that is 3584 / 48000 / 2 = 0.037
        // s. The end below is found likewise, half a hop after the last centre.
        const double from = (a.spectrogramFirst - hop / 2) / rate / timeScale;
        const double to = (a.spectrogramFirst + (frames - 0.5) * hop) / rate / timeScale;
        const double x0 = chart.X(std::max(0.0, from)), x1 = chart.X(std::min(spanSeconds, to));
        // The image has one pixel per frame and row and is stretched to the strip; without
        // preserveAspectRatio "none" it would keep its proportions and no longer fit the time
        // axis.
        chart.body += "<image class=\"spectrogram\" x=\"" + C(x0) + "\" y=\"" + C(stripTop) +
                      "\" width=\"" + C(std::max(x1 - x0, 1.0)) + "\" height=\"" + C(kStrip) +
                      "\" preserveAspectRatio=\"none\" href=\"" +
                      PngDataUri(frames, kSpectrogramRows, indices, palette) + "\"/>";
        chart.body += "<rect class=\"frame\" x=\"" + C(kLeft) + "\" y=\"" + C(stripTop) +
                      "\" width=\"" + C(chart.InnerWidth()) + "\" height=\"" + C(kStrip) + "\"/>";
        for (const double hz : {100.0, 1000.0, 10000.0}) {
            if (hz < lowHz || hz > highHz) continue;
            chart.body += "<text class=\"tick\" x=\"" + C(kLeft - 6) + "\" y=\"" +
                          C(stripY(stripTop, hz) + 4) + "\" text-anchor=\"end\">" +
                          FrequencyLabel(hz) + "</text>";
        }
        chart.body += "<text class=\"label\" x=\"" + C(kLeft + 6) + "\" y=\"" + C(stripTop + 14) +
                      "\" style=\"fill:#fff\">" + label + "</text>";
        for (const double edge : {s.vocalLowHz, s.vocalHighHz}) {
            if (edge <= lowHz || edge >= highHz) continue;
            const std::string y = C(stripY(stripTop, edge));
            chart.body += "<line class=\"edge\" x1=\"" + C(kLeft) + "\" x2=\"" +
                          C(kLeft + chart.InnerWidth()) + "\" y1=\"" + y + "\" y2=\"" + y + "\"/>";
        }
    };
    // The time axis first: its grid lies under the images.
    chart.bottom = 46.0;
    TimeTicks(chart, spanSeconds, s.tempo == 1.0 ? "time, s" : "output time, s");
    // The input is divided by the tempo to bring it into output time; the output is already in it
    // and takes a scale of 1. Equal moments of the music thus stand one above the other.
    strip(in, kTop, s.tempo, "input");
    strip(out, kTop + kStrip + kGap, 1.0, "output");
    const std::string mode = s.vocalMode == 1 ? "cancel" : "extract";
    const std::string data = Attr("rows", kSpectrogramRows, "%.0f") +
                             Attr("input-frames", framesOf(in), "%.0f") +
                             Attr("output-frames", framesOf(out), "%.0f") +
                             Attr("top-db", topDb, "%.0f") + Attr("range-db", rangeDb, "%.0f") +
                             Attr("low-hz", lowHz, "%.1f") + Attr("high-hz", highHz, "%.1f");
    const std::string caption =
        "The centre, (L+R)/2, of the input above and of the output below, frame by frame, " +
        Format("%g", lowHz) + kEnDash + Format("%g Hz", highHz) +
        " on a log scale; the dashed lines are the vocal stage's band. " +
        (s.vocalMode == 1 ? "Cancel takes out what is common to both channels in it: the voice "
                            "fades there, and what is panned aside stays."
                          : "Extract keeps only what is common to both channels in it.");
    return Panel("vocal-spectrogram", "Vocal " + mode + ": the centre before and after", data,
                 chart.Svg("the centre of the input and of the output over time and frequency"),
                 Escape(caption),
                 "<p class=\"note\">Colour: the level of each frame (" +
                     std::to_string(in.spectra.fftSize) + " samples, Hann) and row, from " +
                     Figure("%.0f", topDb - rangeDb) + " dB (dark) to " + Figure("%.0f", topDb) +
                     " dB (light), where a full-scale sine reads 0.</p>" + AlsoInFigures(s, true));
}

// --- key and tempo ------------------------------------------------------------

// against: what the output was compared with, in words, when not the
// input itself.
std::string KeyTempoPanel(const FileAnalysis& in, const FileAnalysis& out, const ReportSettings& s,
                          const std::string& against, std::string& headline) {
    // A ratio of 1.5 is about 7.02 semitones. The measurements below may be made against a
    // reference render instead of the plain input, as WriteReport decides.
    const double askedSemitones = 12.0 * std::log2(s.pitch);
    const Measured key = MeasureKeyShift(in.spectra, out.spectra);
    const Measured tempo = MeasureTempoRatio(in, out, s.tempo);
    // Used for its frame and its body alone: the two scales have different units, so each maps its
    // own values with the local X below and ignores the chart's.
    Chart chart;
    chart.height = 230.0;
    chart.top = 10.0;
    chart.bottom = 10.0;
    chart.y0 = 0.0;
    chart.y1 = 1.0;
    // Two scales, one above the other, each with the asked and the measured
    // values marked.
    const auto scale = [&](double y, double lo, double hi, bool logScale,
                           const std::vector<double>& ticks, const char* pattern,
                           const std::string& title, double asked, const Measured& measured) {
        // Clamps without any margin, so a measured value beyond the scale is marked at its very
        // end.
        const auto X = [&](double v) {
            const double t = logScale ? std::log(v / lo) / std::log(hi / lo) : (v - lo) / (hi - lo);
            return kLeft + std::clamp(t, 0.0, 1.0) * chart.InnerWidth();
        };
        chart.body += "<line class=\"axis\" x1=\"" + C(kLeft) + "\" x2=\"" + C(kWidth - kRight) +
                      "\" y1=\"" + C(y) + "\" y2=\"" + C(y) + "\"/>";
        for (double t : ticks) {
            chart.body += "<line class=\"axis\" x1=\"" + C(X(t)) + "\" x2=\"" + C(X(t)) +
                          "\" y1=\"" + C(y - 4) + "\" y2=\"" + C(y + 4) + "\"/>";
            chart.body += "<text class=\"tick\" x=\"" + C(X(t)) + "\" y=\"" + C(y + 32) +
                          "\" text-anchor=\"middle\">" + Figure(pattern, t) + "</text>";
        }
        chart.body += "<text class=\"label\" x=\"" + C(kLeft) + "\" y=\"" + C(y - 30) + "\">" +
                      Escape(title) + "</text>";
        // This triangle stands above the line with its tip down and the measured one below with
        // its tip up, so both remain visible when asked and measured coincide.
        chart.body +=
            "<path class=\"asked\" d=\"M" + C(X(asked)) + " " + C(y - 2) + "l-7 -14h14z\"/>";
        if (measured.ok) {
            // The closing "z" does more than close the shape: kStyle fills a path of class "out"
            // only when its data ends in "z", which tells this marker from the output's curves of
            // the same class.
            chart.body += "<path class=\"out\" d=\"M" + C(X(measured.value)) + " " + C(y + 2) +
                          "l-7 14h14z\"/>";
        }
    };
    // Adds a semitone of room and rounds up to a multiple of 6, with 12 as the least. Asking for 7
    // keeps the range at 12; asking for 14 gives 18, and then a tick every 3 semitones instead of
    // every one.
    const double keyRange =
        std::max(12.0, std::ceil((std::fabs(askedSemitones) + 1.0) / 6.0) * 6.0);
    std::vector<double> keyTicks;
    for (double t = -keyRange; t <= keyRange; t += keyRange > 12 ? 3.0 : 1.0) keyTicks.push_back(t);
    scale(70.0, -keyRange, keyRange, false, keyTicks, "%+g", "key change, semitones",
          askedSemitones, key);
    // The scale spans half to double speed and widens by octaves until the asked tempo is some 10
    // % inside: at a tempo of 2 the upper end becomes 4. The limits in the loops make them end for
    // extreme values too.
    double tempoLow = 0.5, tempoHigh = 2.0;
    while (s.tempo < tempoLow * 1.1 && tempoLow > 0.01) tempoLow /= 2;
    while (s.tempo > tempoHigh / 1.1 && tempoHigh < 100) tempoHigh *= 2;
    std::vector<double> tempoTicks;
    for (double t : {0.0625, 0.125, 0.25, 0.5, 0.67, 0.8, 1.0, 1.25, 1.5, 2.0, 4.0, 8.0, 16.0}) {
        if (t >= tempoLow && t <= tempoHigh) tempoTicks.push_back(t);
    }
    scale(175.0, tempoLow, tempoHigh, true, tempoTicks, "\u00d7%g", "tempo, ratio (log scale)",
          s.tempo, tempo);
    const double inSeconds = static_cast<double>(in.frames) / in.info.sampleRate;
    const double outSeconds = static_cast<double>(out.frames) / out.info.sampleRate;
    // As many places as the measurement resolves.
    const char* keyPattern = key.resolution <= 0.01 ? "%+.3f" : "%+.2f";
    // A key asked between semitones is read in cents, as it was set.
    const std::string askedCents = CentsOfKey(askedSemitones);
    // Cents are added only where the request itself was given between semitones and a measurement
    // exists; half a semitone then reads as 50.0 cents.
    const std::string measuredCents =
        askedCents.empty() || !key.ok ? ""
                                      : ", " + MinusSign(Format("%+.1f cents", 100.0 * key.value));
    const std::string keyText =
        key.ok ? "measured " + Figure(keyPattern, key.value) + measuredCents + " (to " +
                     Format("%g", key.resolution) + " semitone" +
                     (key.resolution <= 0.01 ? ", one cent" : "") + ": " + key.how + ")"
               : "not measured (" + key.why + ")";
    const std::string tempoText =
        tempo.ok ? "measured " + std::string(kTimes) + Format("%.3f", tempo.value)
                 : "not measured (" + tempo.why + ")";
    const std::string caption =
        "Key: asked " + Figure("%+.2f", askedSemitones) + " semitones" +
        (askedCents.empty() ? "" : " (" + MinusSign(askedCents) + ")") + ", " + keyText +
        ". Tempo: asked " + kTimes + Format("%.3f", s.tempo) + ", " + tempoText + "; duration " +
        Format("%.3f", inSeconds) + " s to " + Format("%.3f", outSeconds) + " s.";
    // A quantity that could not be measured is a dash here, while the caption gives the reason.
    headline = "key " + (key.ok ? Figure(keyPattern, key.value) : std::string("\u2013")) +
               " st, tempo " +
               (tempo.ok ? kTimes + Format("%.3f", tempo.value) : std::string("\u2013"));
    // The asked values are written in any case and the measured ones only when found, so a missing
    // attribute means "not measured".
    const std::string data =
        Attr("asked-semitones", askedSemitones) +
        (key.ok ? Attr("measured-semitones", key.value, "%.4f") +
                      Attr("key-resolution-semitones", key.resolution, "%g")
                : std::string()) +
        Attr("asked-tempo", s.tempo, "%.4f") +
        (tempo.ok ? Attr("measured-tempo", tempo.value, "%.4f") : std::string());
    return Panel("key-tempo", "Key and tempo", data,
                 chart.Svg("asked and measured key change and tempo"), Escape(caption),
                 Legend({{"asked", "asked"}, {"out", "measured"}}) +
                     "<p class=\"note\">Key: the shift on a log-frequency axis that best lays the "
                     "input's long-term spectrum over the output's, to about 0.1 semitone; where "
                     "one component holds most of the power of both (a steady tone), the ratio of "
                     "its frequencies, each placed between bins from the window's main lobe, to "
                     "0.01 semitone. Tempo: the time scale that best lays the input's level "
                     "envelope (10 ms steps) over the output's.</p>" +
                     (against.empty() ? std::string()
                                      : "<p class=\"note against\">Both measured against " +
                                            Escape(against) + ".</p>"));
}

// The class names are a contract with the builders above, which write them into their markup as
// plain text: renaming one here or there loses the style without any error. The legend's colours
// under ".key" repeat those of the curves and must be changed along with them.
const char* kStyle = R"(
body{font-family:system-ui,sans-serif;margin:24px;background:#f4f4f2;color:#222;max-width:1000px}
h1{font-size:22px;margin:0 0 8px}h2{font-size:17px;margin:0 0 8px}
.panel,.files{background:#fff;border:1px solid #ddd;border-radius:6px;padding:12px 16px;margin:16px 0}
.caption{font-weight:600;margin:8px 0 4px}.note,.legend{font-size:13px;color:#555;margin:4px 0}
table{border-collapse:collapse;font-size:13px;margin-top:6px}
td,th{border-bottom:1px solid #e4e4e4;padding:3px 10px;text-align:left}
svg{display:block;max-width:100%;height:auto}svg text{font-size:12px;fill:#333}svg .label{font-size:13px}
.plot{fill:#fbfbfa;stroke:#bbb}.grid{stroke:#e6e6e6}.zero,.axis{stroke:#888}
path.in,path.out,path.response,path.measured{fill:none;stroke-width:1.5}
path.in{stroke:#3a6fb0}path.out{stroke:#e0702a}path.bars{stroke-width:1}
path.response{stroke:#2a8a4a;stroke-width:2}path.measured{stroke:#b03a8a;stroke-dasharray:4 3}
.centre,.edge{stroke:#999;stroke-dasharray:3 3}circle.asked,path.asked{fill:#555}
path.out[d$="z"]{fill:#e0702a;stroke:none}
rect.mid{fill:#3a6fb0}rect.side{fill:#e0702a}
.key{display:inline-block;width:14px;height:10px;margin:0 4px 0 10px;vertical-align:middle}
.key.in,.key.mid{background:#3a6fb0}.key.out,.key.side{background:#e0702a}
.key.response{background:#2a8a4a}.key.measured{background:#b03a8a}.key.asked{background:#555}
.key.edge{background:#999}.key.clip{background:#d0202a}line.clip{stroke:#d0202a;stroke-width:1}
rect.frame{fill:none;stroke:#bbb}image.spectrogram{image-rendering:pixelated}
.player{display:inline-block;margin:0 16px 4px 0}.player audio{vertical-align:middle;margin-left:6px}
)";

// A relative path as the path of a link: a file name may hold '#', '?',
// '%' or spaces, which would otherwise end the path or change its meaning.
std::string UrlPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // The byte must be unsigned, or the shift below could give a negative index for bytes from
        // 0x80 up. A '#' becomes %23, and a character of two bytes becomes two escapes, such as
        // %C3%A9. The slash is kept because it separates the parts of the path.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// file as a link from the page at pagePath: relative where it can be (the
// page and its files move together), else a file: URL.
std::string LinkFrom(const std::string& pagePath, const std::string& file) {
    namespace fs = std::filesystem;
    // Taking the error code selects the overloads of absolute that report a failure through it
    // instead of throwing.
    std::error_code error;
    const fs::path from = fs::absolute(platform::FsPath(pagePath), error).parent_path();
    const fs::path to = fs::absolute(platform::FsPath(file), error).lexically_normal();
    // Works on the text of the paths and does not look at the disk, which is why both are made
    // absolute and normal first. From a page in /out/pages to /out/song.wav it gives ../song.wav.
    // The result is empty when the two have no common root, such as two drives.
    const fs::path relative = to.lexically_relative(from.lexically_normal());
    std::string text = platform::PathText(relative.empty() ? to : relative);
    // Done only where the backslash is the separator; elsewhere it is an ordinary character of a
    // file name and must survive to be escaped.
    if (fs::path::preferred_separator == '\\') std::replace(text.begin(), text.end(), '\\', '/');
    // A file URL needs three slashes before the path: one that begins with a slash brings the
    // third, one that begins with a drive letter has it added.
    if (relative.empty())
        return "file://" + std::string(text.starts_with("/") ? "" : "/") + UrlPath(text);
    return UrlPath(text);
}

// The title is escaped here and the body is not, so the body must already be finished markup.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/><title>" +
           Escape(title) + "</title><style>" + kStyle + "</style></head><body>\n" + body +
           "</body></html>\n";
}

// Written under a temporary name and renamed, as the renderer's outputs are.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    // A path that may not be replaced is refused before anything is staged, with the refusal as
    // the error text.
    const std::string refusal = aswf_render::ReplaceRefusal(path);
    if (!refusal.empty()) {
        error = refusal;
        return false;
    }
    // Commit comes last, after every byte has been accepted, so the final name does not receive a
    // partial page. A ToolError becomes false and a message; other exceptions pass through to the
    // caller.
    try {
        aswf_render::StagedFile file(path);
        if (std::fwrite(text.data(), 1, text.size(), file.File()) != text.size()) {
            file.Fail("cannot write");
        }
        file.Commit();
        return true;
    } catch (const aswf_render::ToolError& failure) {
        error = failure.what();
        return false;
    }
}

std::string DescribeFile(const WavInfo& info) {
    return std::to_string(info.sampleRate) + " Hz, " + std::to_string(info.bits) + "-bit " +
           (info.formatTag == 3 ? "float" : "PCM") + ", " +
           (info.channels == 2 ? "stereo" : "mono");
}

// Which engine rendered, as the page says it: the exact one is the same
// code for code in every release, the high-quality one may improve.
std::string EngineWords(const std::string& engine) {
    // A value not known here is shown as it is, so a new engine's name still appears on the page,
    // and an empty one reads "not recorded".
    if (engine == "exact") return "exact: the chain as the library's header describes it";
    if (engine == "high") return "high quality: may render better in later releases";
    return engine.empty() ? std::string("not recorded") : engine;
}

// What the formant mode did: only the high-quality engine keeps them.
std::string FormantWords(const std::string& formant, const std::string& engine) {
    if (formant == "move") return "move: the formants move with the key";
    if (formant != "keep") return formant.empty() ? std::string("not recorded") : formant;
    // What was asked for and what was done differ in this case, so the engine is checked before
    // the plain "keep" wording is used.
    if (engine == "exact") return "keep, asked for: the exact engine moves them with the key";
    return "keep: the spectral envelope stays in place as the key changes";
}

// "decoded through libsndfile-1.2.0 from FLAC ..., read as "
std::string Origin(const std::string& origin) {
    return origin.empty() ? std::string() : origin + ", read as ";
}

// A player for each file there is to hear, so that it can be listened to
// beside its pictures; nothing is fetched until one is started.
std::string Players(const ReportRequest& request, const std::string& inputName,
                    const std::string& outputName) {
    std::string cells;
    for (const auto& [role, file, name] : {std::tuple{"input", request.inputFile, inputName},
                                           std::tuple{"output", request.outputFile, outputName}}) {
        // A file that was not given gets no player, and without any player the whole row is left
        // out. The link is made relative to the page's own path, so the request's reportPath must
        // be where the page is really written.
        if (file.empty()) continue;
        cells += "<span class=\"player\">" + std::string(role) +
                 " <audio controls=\"controls\" preload=\"none\" title=\"" + Escape(name) +
                 "\" src=\"" + Escape(LinkFrom(request.reportPath, file)) + "\"></audio></span>";
    }
    if (cells.empty()) return "";
    return "<tr><th>listen</th><td colspan=\"2\" id=\"players\">" + cells +
           "<p class=\"note\">The files themselves, linked beside this page: keep them "
           "together. A browser plays WAVE, FLAC and MP3; AIFF, W64 and CAF mostly not.</p>"
           "</td></tr>";
}

}  // namespace

// Returns kNotAvailable when a file cannot be read or the two cannot be compared, kFailed when the
// page cannot be written, and kWritten otherwise; in the first two cases message says why. The
// tempo and the pitch must be positive, since they are divided by or put through a logarithm.
ReportOutcome WriteReport(const ReportRequest& request) {
    const auto began = std::chrono::steady_clock::now();
    ReportOutcome outcome;
    const ReportSettings& s = request.settings;
    // The names are for the page and the messages and fall back to the paths when empty; reading
    // goes by the paths.
    const std::string& inputName =
        request.inputName.empty() ? request.inputPath : request.inputName;
    const std::string& outputName =
        request.outputName.empty() ? request.outputPath : request.outputName;
    WavInfo inInfo, outInfo;
    {
        // These readers serve for the headers alone and end with the block; the analyses below
        // open the files again by path. If both files fail, the output's error is the one
        // reported.
        WavReader in(request.inputPath), out(request.outputPath);
        if (!out.Ok() || !in.Ok()) {
            outcome.status = ReportStatus::kNotAvailable;
            outcome.message =
                "no report for " + outputName + ": " + (out.Ok() ? in.Error() : out.Error());
            return outcome;
        }
        inInfo = in.Info();
        outInfo = out.Info();
    }
    // The panels draw both files on one frequency axis taken from the input's rate, which would be
    // wrong for an output at another rate.
    if (inInfo.sampleRate != outInfo.sampleRate) {
        outcome.status = ReportStatus::kNotAvailable;
        outcome.message =
            "no report for " + outputName + ": the output's sample rate differs from the input's";
        return outcome;
    }
    // The range is forced into the file: a start beyond the end leaves 0 frames, and a negative
    // count means up to the end. Of 100000 frames, a start of 90000 and a count of 20000 leave
    // 10000.
    const long long inStart = std::clamp<long long>(s.inputStart, 0, inInfo.frames);
    const long long inFrames = s.inputFrames < 0 ? inInfo.frames - inStart
                                                 : std::min(s.inputFrames, inInfo.frames - inStart);
    const double rate = inInfo.sampleRate;
    // The longer of the input in output time and the output, so neither is cut off: 10 s at a
    // tempo of 1.25 are 8 s, and an output of 8.1 s then sets the span. The floor of one sample
    // keeps the divisions by the span and NiceStep valid for empty files.
    const double span = std::max({static_cast<double>(inFrames) / s.tempo / rate,
                                  static_cast<double>(outInfo.frames) / rate, 1.0 / rate});
    // A key or tempo change is measured between like signals: where the
    // vocal stage or the matrix changed what the output holds, against the
    // input rendered through those stages alone, which the output was made
    // from. That render runs beside the two readings.
    const bool keyOrTempo = s.tempo != 1.0 || s.pitch != 1.0;
    const bool referenced =
        keyOrTempo && s.chain && inInfo.channels == 2 && (s.chain->vocalMode != 0 || s.chain->mix);
    // Every thread writes to its own analysis, flag and error text, and none of them is read
    // before the joins. Keep it so when adding a reading, as there is no lock.
    FileAnalysis in, out, reference;
    std::string error, inError, referenceError;
    bool inOk = false, referenceOk = false;
    std::thread referenceThread;
    if (referenced) {
        // The thread refers to local variables, so it must be joined before any return below this
        // point.
        referenceThread = std::thread([&] {
            referenceOk =
                AnalyseReference(request.inputPath, *s.chain, inStart, inFrames, kColumns,
                                 span * s.tempo * rate / kColumns, reference, referenceError);
        });
    }
    // The two files are read side by side: the analysis is mostly reading.
    std::thread inputThread([&] {
        // The last number before the result is the input frames per column. With a span of 8 s, a
        // tempo of 1.25 and 48000 Hz it is 480000 / 870 = 551.7, against 441.4 for the output, so
        // that column n means the same output time in both strips.
        inOk = AnalyseFile(request.inputPath, inStart, inFrames, kColumns,
                           span * s.tempo * rate / kColumns, in, inError);
    });
    const bool outOk =
        AnalyseFile(request.outputPath, 0, -1, kColumns, span * rate / kColumns, out, error);
    inputThread.join();
    if (referenceThread.joinable()) referenceThread.join();
    // Checked after both joins, since returning with a running thread would end the program. A
    // failed reference is no reason to stop: the key and tempo are then measured against the input
    // itself, and the page says so.
    if (!inOk || !outOk) {
        outcome.status = ReportStatus::kNotAvailable;
        outcome.message = "no report for " + outputName + ": " + (inOk ? error : inError);
        return outcome;
    }

    // Every builder that takes part overwrites it, so it must be added to headline before the next
    // call.
    std::string panels, headline, part;
    const ClipMarks clips = MarkClips(request, outInfo.sampleRate, span);
    panels += WaveformPanel(in, out, s.tempo, span, clips);
    panels += SpectrumPanel(in, out);
    if (!s.eq.empty()) {
        panels += EqPanel(in, out, s, part);
        headline += (headline.empty() ? "" : "; ") + part;
    }
    if (s.vocalMode != 0) {
        if (inInfo.channels == 2) {
            panels += VocalPanel(in, out, s, part);
            panels += SpectrogramPanel(in, out, s, span);
            headline += (headline.empty() ? "" : "; ") + part;
        } else {
            panels +=
                "<section class=\"panel\" id=\"vocal\"><h2>Vocal</h2><p class=\"caption\">"
                "The input is mono: the vocal stage passes it unchanged.</p></section>\n";
        }
    }
    if (keyOrTempo) {
        std::string against;
        if (referenced && referenceOk) {
            against = std::string("the input rendered through ") +
                      (s.chain->vocalMode != 0 && s.chain->mix ? "the vocal stage and the matrix"
                       : s.chain->vocalMode != 0               ? "the vocal stage"
                                                               : "the matrix") +
                      " in force and no key or tempo change, so that both hold the same sounds";
        } else if (referenced) {
            against =
                "the input itself, which holds what the vocal stage or the matrix took "
                "out of the output (the input could not be rendered without the key and "
                "tempo change: " +
                referenceError + ")";
        }
        // The reference takes the input's place for this one panel; the other panels still compare
        // with the input as it was read.
        panels += KeyTempoPanel(referenced && referenceOk ? reference : in, out, s, against, part);
        headline += (headline.empty() ? "" : "; ") + part;
    }
    // Without an equaliser, a vocal panel or a key or tempo change, the change of level is what
    // remains to be said.
    if (headline.empty()) headline = "level " + SignedDb(Db(out.rms / std::max(in.rms, 1e-12)));
    outcome.headline = headline;

    // Taken before the page is put together, because the figure is printed in it; writing the file
    // is therefore not included. Decoding done before this call is added from the request.
    const double analysis =
        request.decodeSeconds +
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string title =
        "Render report: " + platform::PathText(platform::FsPath(outputName).filename());
    std::string cost = "analysis " + Format("%.2f s", analysis);
    // The two times side by side, not as a share: the analysis reads both
    // files whole and may well outlast a short or simple render.
    if (request.renderSeconds > 0.0) cost += ", render " + Format("%.2f s", request.renderSeconds);
    // Names, origins and settings come from outside and are escaped one by one, since the markup
    // around them must stay as it is. The end of the input's frame range is exclusive: a start of
    // 0 and 48000 frames read "0..48000".
    const std::string files =
        "<section class=\"files\"><table><tbody>"
        "<tr><th>input</th><td>" +
        Escape(inputName) + "</td><td>" + Escape(Origin(request.inputOrigin)) +
        Escape(DescribeFile(inInfo)) + ", frames " + std::to_string(inStart) + ".." +
        std::to_string(inStart + inFrames) + "</td></tr><tr><th>output</th><td>" +
        Escape(outputName) + "</td><td>" + Escape(Origin(request.outputOrigin)) +
        Escape(DescribeFile(outInfo)) + ", " + std::to_string(outInfo.frames) +
        " frames</td></tr><tr><th>settings</th><td colspan=\"2\">" +
        Escape(s.description.empty() ? std::string("none") : s.description) +
        "</td></tr><tr><th>engine</th><td colspan=\"2\" id=\"engine\" data-engine=\"" +
        Escape(s.engine) + "\">" + Escape(EngineWords(s.engine)) +
        "</td></tr><tr><th>formant</th><td colspan=\"2\" id=\"formant\" data-formant=\"" +
        Escape(s.formant) + "\">" + Escape(FormantWords(s.formant, s.engine)) + "</td></tr>" +
        Players(request, inputName, outputName) + "<tr><th>cost</th><td colspan=\"2\" id=\"cost\"" +
        Attr("analysis-seconds", analysis) + Attr("render-seconds", request.renderSeconds) + ">" +
        Escape(cost) + "</td></tr></tbody></table></section>\n";
    const std::string page = Page(title, "<h1>" + Escape(title) +
                                             "</h1>\n<p class=\"note\">Measured from the written "
                                             "output against the input. " +
                                             Escape(headline) + "</p>\n" + files + panels);
    // Set ahead of the write, so the caller learns the time even when the page could not be saved.
    outcome.analysisSeconds = analysis;
    if (!WriteFileAtomically(request.reportPath, page, error)) {
        outcome.status = ReportStatus::kFailed;
        outcome.message = error;
        return outcome;
    }
    outcome.status = ReportStatus::kWritten;
    return outcome;
}

bool WriteReportIndex(const std::string& path, const std::string& title,
                      const std::vector<IndexEntry>& entries, std::string& error) {
    namespace fs = std::filesystem;
    // The directory the links start from; it is empty when path is a bare file name, and "." then
    // stands for it below.
    const fs::path base = platform::FsPath(path).parent_path();
    std::string rows;
    for (const IndexEntry& e : entries) {
        std::string link = Escape(e.title);
        // An entry without a report of its own is listed with its title as plain text, so the
        // other columns are still shown.
        if (!e.reportPath.empty()) {
            // Compares the two paths as text, without asking the file system, so both should be
            // absolute or both relative to the same place; mixed, they have no relative path and
            // the result is empty.
            const fs::path relative = platform::FsPath(e.reportPath)
                                          .lexically_relative(base.empty() ? fs::path(".") : base);
            link = "<a href=\"" + Escape(UrlPath(platform::PathText(relative.generic_string()))) +
                   "\">" + link + "</a>";
        }
        rows += "<tr><td>" + link + "</td><td>" + Escape(e.inputPath) + "</td><td>" +
                Escape(e.outputPath) + "</td><td>" + Escape(e.settings) + "</td><td>" +
                Escape(e.headline) + "</td></tr>\n";
    }
    const std::string body = "<h1>" + Escape(title) +
                             "</h1>\n<section class=\"files\"><table "
                             "id=\"index\"><thead><tr><th>report</th><th>input</th><th>output</th>"
                             "<th>settings</th><th>measured</th></tr></thead><tbody>\n" +
                             rows + "</tbody></table></section>\n";
    return WriteFileAtomically(path, Page(title, body), error);
}

}  // namespace aswf_report
