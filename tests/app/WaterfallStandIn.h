// A stand-in for the waterfall under the class name the main window's form stores, registered
// only by the tests: the published values the form sets and the window writes, and an input
// pin that counts the spectra it receives. It draws nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ClassRegistry.h"
#include "NXStreamTypes.h"
#include "RBControl.h"

namespace waterfall_stand_in {

class TTitle : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // Built on the first call and kept for the program's life; each later call returns the same
    // info, which ClassInfo also hands out, so the object reports this description through its
    // base class.
    static const TClassInfo info =
        TClassBuilder<TTitle>("TStandInTitle", TPersistent::StaticClassInfo())
            .Property("Text", &TTitle::GetText, &TTitle::SetText, std::string("Waterfall"))
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  std::string GetText() const { return Text; }
  void SetText(std::string value) { Text = std::move(value); }
  std::string Text = "Waterfall";
};

class TAxisLabel : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TAxisLabel>("TStandInAxisLabel", TPersistent::StaticClassInfo())
            .Property("Visible", &TAxisLabel::GetVisible, &TAxisLabel::SetVisible, true)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  bool GetVisible() const { return Visible; }
  void SetVisible(bool value) { Visible = value; }
  bool Visible = true;
};

class TXAxis : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // Object publishes the nested label by a pointer to the member rather than as a value, so a
    // form's AxisLabel settings land in this XAxis's own AxisLabel field.
    static const TClassInfo info =
        TClassBuilder<TXAxis>("TStandInXAxis", TPersistent::StaticClassInfo())
            .Object("AxisLabel", &TXAxis::GetAxisLabel)
            .Property("Samples", &TXAxis::GetSamples, &TXAxis::SetSamples, 0)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TAxisLabel* GetAxisLabel() { return &AxisLabel; }
  int GetSamples() const { return Samples; }
  void SetSamples(int value) { Samples = value; }
  TAxisLabel AxisLabel;
  int Samples = 0;
};

class TLevelAxis : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    using T = TLevelAxis;
    // The three defaults here repeat the field initializers below (true, 0.0, 1000.0); a change to
    // one needs the same change to the other, or the registered default and a new object's value
    // differ.
    static const TClassInfo info =
        TClassBuilder<T>("TStandInLevelAxis", TPersistent::StaticClassInfo())
            .Property("Autoscale", &T::GetAutoscale, &T::SetAutoscale, true)
            .Property("Min", &T::GetMin, &T::SetMin, 0.0)
            .Property("Max", &T::GetMax, &T::SetMax, 1000.0)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  bool GetAutoscale() const { return Autoscale; }
  void SetAutoscale(bool value) { Autoscale = value; }
  double GetMin() const { return Min; }
  void SetMin(double value) { Min = value; }
  double GetMax() const { return Max; }
  void SetMax(double value) { Max = value; }
  bool Autoscale = true;
  double Min = 0;
  double Max = 1000;
};

class TLevelButton : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TLevelButton>("TStandInLevelButton", TPersistent::StaticClassInfo())
            .Property("Enabled", &TLevelButton::GetEnabled, &TLevelButton::SetEnabled, true)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  bool GetEnabled() const { return Enabled; }
  void SetEnabled(bool value) { Enabled = value; }
  bool Enabled = true;
};

class TLevels : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // Two nested objects and one flag: a path such as Levels.Axis.Max reaches TLevelAxis::Max
    // through GetAxis.
    static const TClassInfo info =
        TClassBuilder<TLevels>("TStandInLevels", TPersistent::StaticClassInfo())
            .Object("Axis", &TLevels::GetAxis)
            .Object("Button", &TLevels::GetButton)
            .Property("GrayScale", &TLevels::GetGrayScale, &TLevels::SetGrayScale, false)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TLevelAxis* GetAxis() { return &Axis; }
  TLevelButton* GetButton() { return &Button; }
  bool GetGrayScale() const { return GrayScale; }
  void SetGrayScale(bool value) { GrayScale = value; }
  TLevelAxis Axis;
  TLevelButton Button;
  bool GrayScale = false;
};

}  // namespace waterfall_stand_in

class TNXWaterfall : public TRBCustomControl {
 public:
  explicit TNXWaterfall(TLockComponent* owner) : TRBCustomControl(owner) {}
  // Disconnecting in the destructor body, which runs before any member is destroyed, unlinks the
  // pin while FRows and the lambda's captured this are still valid.
  ~TNXWaterfall() override { FInputPin.Disconnect(); }
  static const TClassInfo& StaticClassInfo() {
    using T = TNXWaterfall;
    static const TClassInfo info =
        TClassBuilder<T>("TNXWaterfall", TRBCustomControl::StaticClassInfo())
            .Object("Title", &T::GetTitle)
            .Object("XAxis", &T::GetXAxis)
            .Object("Levels", &T::GetLevels)
            .Property("Hold", &T::GetHold, &T::SetHold, false)
            .Object("InputPin", &T::GetInputPin)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Adds this class's info to the registry under the name given in StaticClassInfo.
  static void Register() { RegisterClasses({&StaticClassInfo()}); }

  waterfall_stand_in::TTitle* GetTitle() { return &Title; }
  waterfall_stand_in::TXAxis* GetXAxis() { return &XAxis; }
  waterfall_stand_in::TLevels* GetLevels() { return &Levels; }
  bool GetHold() const { return Hold; }
  void SetHold(bool value) { Hold = value; }
  TNXFJRealSinkPin* GetInputPin() { return &FInputPin; }
  // The number of supplied buffers the input pin has received, whatever their size; for example,
  // it is 3 after three spectra. Start and stop operations add nothing.
  std::uint64_t Rows() const { return FRows; }

  waterfall_stand_in::TTitle Title;
  waterfall_stand_in::TXAxis XAxis;
  waterfall_stand_in::TLevels Levels;
  bool Hold = false;

 private:
  // Atomic, so that Rows can be read on a thread other than the one delivering to the pin.
  std::atomic<std::uint64_t> FRows = 0;
  TNXFJRealSinkPin FInputPin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        // Counts each supplied-buffer operation once without reading its contents; every other
        // operation type passes through with no effect, and the callback returns false in every
        // case.
        if (operation->IsType<TFJSuppliedBufferOperation>()) ++FRows;
        return false;
      }};
};
