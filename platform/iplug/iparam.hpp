#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class WDL_String;

namespace iplug {

// One automatable parameter. The value is an atomic double so the audio thread, the host's threads and the
// main thread can read it without a lock; every setter applies the constraint and refuses non-finite values.
class IParam {
public:
    enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

    // Unit codes handed to the host.
    enum EParamUnit { kUnitFrequency = 12, kUnitCustom = 21 };

    enum EFlags { kNoFlags = 0, kFlagCannotAutomate = 1 << 0, kFlagStepped = 1 << 1 };

    using DisplayFunc = std::function<void(double value, WDL_String& text)>;
    // Reads a typed number and the unit after it (empty when none) as a value; false when the unit is not
    // one the parameter takes.
    using TextReader = std::function<bool(double number, std::string_view unit, double& value)>;

    // The mapping between a value and the host's normalised 0..1 position.
    struct Shape {
        virtual ~Shape() = default;
        virtual std::unique_ptr<Shape> Clone() const = 0;
        virtual double NormalizedToValue(double normalized, const IParam& param) const = 0;
        virtual double ValueToNormalized(double value, const IParam& param) const = 0;
    };

    struct ShapeLinear : Shape {
        std::unique_ptr<Shape> Clone() const override;
        double NormalizedToValue(double normalized, const IParam& param) const override;
        double ValueToNormalized(double value, const IParam& param) const override;
    };

    // Geometric between min and max; needs min > 0 (falls back to linear otherwise).
    struct ShapeExp : Shape {
        std::unique_ptr<Shape> Clone() const override;
        double NormalizedToValue(double normalized, const IParam& param) const override;
        double ValueToNormalized(double value, const IParam& param) const override;
    };

    IParam();
    ~IParam();
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = 0,
                  const char* group = "", const char* offText = "off", const char* onText = "on");
    void InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> items, int flags = 0,
                  const char* group = "");
    void InitEnum(const char* name, int defaultValue, int nItems, const char* label = "", int flags = 0,
                  const char* group = "", const char* listItems = nullptr);
    void InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "",
                 int flags = 0, const char* group = "");
    void InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                    const char* label = "", int flags = 0, const char* group = "",
                    const Shape& shape = ShapeLinear{}, EParamUnit unit = kUnitCustom,
                    DisplayFunc displayFunc = nullptr);
    void InitFrequency(const char* name, double defaultValue = 1000., double minValue = 0.1,
                       double maxValue = 10000., double step = 0.1, int flags = 0, const char* group = "");

    // Display texts match their value exactly.
    void SetDisplayText(double value, const char* text);
    void SetDisplayFunc(DisplayFunc func);
    void SetTextReader(TextReader reader);

    // The value a typed text stands for ("C" notation): one of the display texts, whatever its case, else a
    // number followed by nothing, by the label (with "k" for thousands of a "Hz" label), by the unit the
    // parameter's own display shows with that number ("-3 dB"), or by what the text reader takes when one is
    // set. False when the text is none of these; the value is not limited to the range.
    bool ValueFromText(std::string_view text, double& value) const;

    // Value access; every thread may call these.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const { return static_cast<int>(Value()); }
    // Stores the constrained value; returns false (and keeps the old value) for a non-finite one.
    bool Set(double value);
    bool SetNormalized(double normalized);
    void SetToDefault();
    double GetNormalized() const { return ToNormalized(Value()); }

    // Snap to the step when stepped (halves away from zero), then clamp to the range.
    double Constrain(double value) const;
    // Constrain, map through the shape, clamp to 0..1. A non-finite value gives NaN.
    double ToNormalized(double value) const;
    // Clamp to 0..1, map through the shape, constrain. A non-finite position gives NaN.
    double FromNormalized(double normalized) const;

    const char* GetName() const { return mName.c_str(); }
    const char* GetLabel() const { return mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    EParamType Type() const { return mType; }
    EParamUnit Unit() const { return mUnit; }
    int GetFlags() const { return mFlags; }
    bool GetCanAutomate() const { return !(mFlags & kFlagCannotAutomate); }
    bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
    double GetDefault(bool normalized = false) const {
        return normalized ? ToNormalized(mDefault) : mDefault;
    }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    const Shape& GetShape() const { return *mShape; }
    bool HasDisplayFunc() const { return static_cast<bool>(mDisplayFunc); }

    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
    // The text set for exactly this value, or null.
    const char* GetDisplayText(double value) const;
    const char* GetDisplayTextAtIdx(int idx, double* value = nullptr) const;

    // Display text, else display function, else the framework's number ("C" locale).
    void GetDisplay(WDL_String& text, bool withDisplayText = true) const;
    void GetDisplay(double value, bool normalized, WDL_String& text, bool withDisplayText = true) const;
    std::string GetDisplayString(double value, bool withDisplayText = true) const;

private:
    void Init(EParamType type, const char* name, double defaultValue, double minValue, double maxValue,
              double step, const char* label, int flags, const char* group, const Shape& shape,
              EParamUnit unit);

    std::atomic<double> mValue{0.};
    EParamType mType = kTypeNone;
    EParamUnit mUnit = kUnitCustom;
    int mFlags = kNoFlags;
    double mDefault = 0.;
    double mMin = 0.;
    double mMax = 1.;
    double mStep = 1.;
    std::string mName;
    std::string mLabel;
    std::string mGroup;
    std::unique_ptr<Shape> mShape;
    DisplayFunc mDisplayFunc;
    TextReader mTextReader;
    std::vector<std::pair<double, std::string>> mDisplayTexts;

    static_assert(std::atomic<double>::is_always_lock_free, "parameter values are read on the audio thread");
};

}  // namespace iplug
