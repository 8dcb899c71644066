{ The fixed cases of px_cases.c through the Pascal unit (bindings/pascal/px.pas),
  printed the same way. }
program px_cases;

uses px;

const
  Width = 5;
  Height = 3;
  Stride = 24;
  Size = Height * Stride;
  HexDigits: array[0..15] of Char = '0123456789abcdef';

var
  Pixels: array[0..Size - 1] of Byte;
  Output: AnsiString;

procedure Fill;
var
  I: Integer;
begin
  for I := 0 to Size - 1 do
    Pixels[I] := Byte((I * 37 + 11) mod 256);
end;

function Hex: AnsiString;
var
  I: Integer;
  Text: AnsiString;
begin
  Text := '';
  for I := 0 to Size - 1 do
    Text := Text + HexDigits[Pixels[I] shr 4] + HexDigits[Pixels[I] and 15];
  Hex := Text;
end;

procedure Report(const Name: AnsiString; Code: Int32);
var
  Number: AnsiString;
begin
  Str(Code, Number);
  Output := Output + Name + ' ' + Number + ' ' + Hex + #10;
  Fill;
end;

function HueCase: Int32;
var
  Status: Int32;
begin
  // readme-begin pascal
  // uses px;  Pixels: Height rows of Stride bytes, B G R A
  Status := f_HSVAdjust(@Pixels[0], Width, Height, Stride, 120.0, 0.25, -0.125);
  // readme-end
  HueCase := Status;
end;

begin
  Fill;
  Output := 'pattern ' + Hex + #10;
  Report('tone', f_BrightContrast(@Pixels[0], Width, Height, Stride, 10, 25));
  Report('vivid', f_Saturation(@Pixels[0], Width, Height, Stride, 70));
  Report('hue', HueCase);
  Report('blur', f_FastGaussFilter(@Pixels[0], Width, Height, Stride, 1.5));
  Report('usm', f_USM(@Pixels[0], Width, Height, Stride, 2, 150, 10));
  Write(Output);
end.
