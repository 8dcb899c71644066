{ px for Pascal hosts (Free Pascal, Delphi): the px libraries' exports.

  Each export takes a BGRA buffer (Image, Width, Height, Stride) and then its
  settings, and returns 0 when it has done its work. The exports are cdecl on
  every platform; the settings of f_HSVAdjust and f_FastGaussFilter are C
  floats: Single, never Double or Real. On Windows the units link
  pxtone.dll ..., elsewhere libpxtone.so ... (-Fl<dir> for Free Pascal). }
unit px;

interface

const
{$IFDEF MSWINDOWS}
  PxToneLib = 'pxtone.dll';
  PxVividLib = 'pxvivid.dll';
  PxHueLib = 'pxhue.dll';
  PxFocusLib = 'pxfocus.dll';
{$ELSE}
  PxToneLib = 'pxtone';
  PxVividLib = 'pxvivid';
  PxHueLib = 'pxhue';
  PxFocusLib = 'pxfocus';
{$ENDIF}

function f_BrightContrast(Image: PByte; Width, Height, Stride: Int32;
  Brightness, Contrast: Int32): Int32; cdecl; external PxToneLib name 'f_BrightContrast';

function f_Saturation(Image: PByte; Width, Height, Stride: Int32;
  Amount: Int32): Int32; cdecl; external PxVividLib name 'f_Saturation';

function f_HSVAdjust(Image: PByte; Width, Height, Stride: Int32;
  Hue, Saturation, Value: Single): Int32; cdecl; external PxHueLib name 'f_HSVAdjust';

function f_FastGaussFilter(Image: PByte; Width, Height, Stride: Int32;
  Sigma: Single): Int32; cdecl; external PxFocusLib name 'f_FastGaussFilter';

function f_USM(Image: PByte; Width, Height, Stride: Int32;
  Radius, Amount, Threshold: Int32): Int32; cdecl; external PxFocusLib name 'f_USM';

implementation

end.
