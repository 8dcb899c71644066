{ px for Pascal hosts (Free Pascal, Delphi): the px libraries' exports.

  Each export takes a BGRA buffer (Image, Width, Height, Stride) and then its
  settings, and returns 0 when it has done its work. The exports are cdecl on
  every platform; the settings of f_HSVAdjust and f_FastGaussFilter are C
  floats: Single, never Double or Real. On Windows the unit links
  pxtone.dll ..., elsewhere libpxtone.so ... (-Fl<dir> for Free Pascal); the
  program then needs libpxtone.so.1 and so on, the SONAMEs, at run time.

  Two overloads of each export:
  - Image: PByte, the exports themselves: any buffer the host holds (a
    bitmap's scan lines, the last row of a bottom-up bitmap with a negative
    Stride). Nothing is checked: the caller vouches that every byte the
    layout names is readable and writable (for the pxfocus exports the whole
    Height * Stride block, the last row's padding included).
  - var Image: array of Byte (a dynamic array such as TBytes, or a static
    array), holding the image from its first element (row y at index
    y * Stride): the layout is checked against the array's length first, and
    one with which the export could read or write outside the array raises
    EArgumentException, leaving the array as it was. }
unit px;

interface

uses
  SysUtils;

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
  Brightness, Contrast: Int32): Int32; cdecl; overload; external PxToneLib name 'f_BrightContrast';
function f_BrightContrast(var Image: array of Byte; Width, Height, Stride: Int32;
  Brightness, Contrast: Int32): Int32; overload;

function f_Saturation(Image: PByte; Width, Height, Stride: Int32;
  Amount: Int32): Int32; cdecl; overload; external PxVividLib name 'f_Saturation';
function f_Saturation(var Image: array of Byte; Width, Height, Stride: Int32;
  Amount: Int32): Int32; overload;

function f_HSVAdjust(Image: PByte; Width, Height, Stride: Int32;
  Hue, Saturation, Value: Single): Int32; cdecl; overload; external PxHueLib name 'f_HSVAdjust';
function f_HSVAdjust(var Image: array of Byte; Width, Height, Stride: Int32;
  Hue, Saturation, Value: Single): Int32; overload;

function f_FastGaussFilter(Image: PByte; Width, Height, Stride: Int32;
  Sigma: Single): Int32; cdecl; overload; external PxFocusLib name 'f_FastGaussFilter';
function f_FastGaussFilter(var Image: array of Byte; Width, Height, Stride: Int32;
  Sigma: Single): Int32; overload;

function f_USM(Image: PByte; Width, Height, Stride: Int32;
  Radius, Amount, Threshold: Int32): Int32; cdecl; overload; external PxFocusLib name 'f_USM';
function f_USM(var Image: array of Byte; Width, Height, Stride: Int32;
  Radius, Amount, Threshold: Int32): Int32; overload;

{ The bytes [Low, High), as offsets from the first row's start, that an
  export may read or write with this layout. WholeBlock: the pxfocus
  exports, which work on the whole Height * Stride block (with a Width of 0
  or less still every byte of it) when Stride >= 4 * Width, and refuse other
  layouts. }
procedure PxSpan(Width, Height, Stride: Int32; WholeBlock: Boolean; out Low, High: Int64);

{ Raises EArgumentException unless that span lies within Size bytes. }
procedure PxCheckLayout(Size: Int64; Width, Height, Stride: Int32; WholeBlock: Boolean);

implementation

var
  { Passed for an empty array, whose layout then names no byte at all. }
  NoPixels: Byte;

procedure PxSpan(Width, Height, Stride: Int32; WholeBlock: Boolean; out Low, High: Int64);
var
  Last, Columns: Int64;
begin
  Low := 0;
  High := 0;
  if Height <= 0 then
    Exit;
  Columns := Width;
  if Columns < 0 then
    Columns := 0;
  if WholeBlock and (Stride >= 0) and (Int64(Stride) >= 4 * Columns) then
  begin
    High := Int64(Height) * Stride;
    Exit;
  end;
  if Width <= 0 then
    Exit;
  Last := Int64(Height - 1) * Stride;
  if Last < 0 then
    Low := Last
  else
    High := Last;
  High := High + 4 * Int64(Width);
end;

procedure PxCheckLayout(Size: Int64; Width, Height, Stride: Int32; WholeBlock: Boolean);
var
  Low, High: Int64;
begin
  PxSpan(Width, Height, Stride, WholeBlock, Low, High);
  if (Low < High) and ((Low < 0) or (High > Size)) then
    raise EArgumentException.CreateFmt(
      'a %d x %d image with stride %d needs bytes %d to %d of an array of %d',
      [Width, Height, Stride, Low, High - 1, Size]);
end;

function Start(var Image: array of Byte; Width, Height, Stride: Int32; WholeBlock: Boolean): PByte;
begin
  PxCheckLayout(Length(Image), Width, Height, Stride, WholeBlock);
  if Length(Image) = 0 then
    Result := @NoPixels
  else
    Result := @Image[0];
end;

function f_BrightContrast(var Image: array of Byte; Width, Height, Stride: Int32;
  Brightness, Contrast: Int32): Int32; overload;
begin
  Result := f_BrightContrast(Start(Image, Width, Height, Stride, False), Width, Height, Stride,
    Brightness, Contrast);
end;

function f_Saturation(var Image: array of Byte; Width, Height, Stride: Int32;
  Amount: Int32): Int32; overload;
begin
  Result := f_Saturation(Start(Image, Width, Height, Stride, False), Width, Height, Stride, Amount);
end;

function f_HSVAdjust(var Image: array of Byte; Width, Height, Stride: Int32;
  Hue, Saturation, Value: Single): Int32; overload;
begin
  Result := f_HSVAdjust(Start(Image, Width, Height, Stride, False), Width, Height, Stride,
    Hue, Saturation, Value);
end;

function f_FastGaussFilter(var Image: array of Byte; Width, Height, Stride: Int32;
  Sigma: Single): Int32; overload;
begin
  Result := f_FastGaussFilter(Start(Image, Width, Height, Stride, True), Width, Height, Stride, Sigma);
end;

function f_USM(var Image: array of Byte; Width, Height, Stride: Int32;
  Radius, Amount, Threshold: Int32): Int32; overload;
begin
  Result := f_USM(Start(Image, Width, Height, Stride, True), Width, Height, Stride,
    Radius, Amount, Threshold);
end;

end.
