{ The array overloads of the Pascal unit (bindings/pascal/px.pas) refuse a
  layout that reaches outside the array: EArgumentException, and the array is
  left as it was. Layouts that fit exactly are taken. Each layout is tried
  with every export. Prints one line per failure and exits 1 if there is
  any. }
program px_refusals;

uses
  SysUtils, px;

type
  TLayout = record
    Name: AnsiString;
    Size, Width, Height, Stride: Int32;
    PerPixel, WholeBlock: Boolean; { taken by the per-pixel exports, by the pxfocus ones }
  end;

const
  ExportNames: array[0..4] of AnsiString =
    ('f_BrightContrast', 'f_Saturation', 'f_HSVAdjust', 'f_FastGaussFilter', 'f_USM');
  { 5 x 3 pixels with a stride of 24 need 68 bytes for their pixels, 72 for
    the block with the last row's padding. }
  Layouts: array[0..15] of TLayout = (
    (Name: '64 bytes as 64 x 64, stride 256'; Size: 64; Width: 64; Height: 64; Stride: 256;
     PerPixel: False; WholeBlock: False),
    (Name: 'last pixel one byte short'; Size: 67; Width: 5; Height: 3; Stride: 24;
     PerPixel: False; WholeBlock: False),
    (Name: 'pixels fit, last row''s padding does not'; Size: 68; Width: 5; Height: 3; Stride: 24;
     PerPixel: True; WholeBlock: False),
    (Name: 'block fits'; Size: 72; Width: 5; Height: 3; Stride: 24; PerPixel: True; WholeBlock: True),
    (Name: 'width 0: no pixel, but the pxfocus block'; Size: 71; Width: 0; Height: 3; Stride: 24;
     PerPixel: True; WholeBlock: False),
    (Name: 'negative width: the same'; Size: 71; Width: -5; Height: 3; Stride: 24;
     PerPixel: True; WholeBlock: False),
    (Name: 'width 0, block fits'; Size: 72; Width: 0; Height: 3; Stride: 24; PerPixel: True; WholeBlock: True),
    (Name: 'height 0, empty array'; Size: 0; Width: 5; Height: 0; Stride: 24; PerPixel: True; WholeBlock: True),
    (Name: 'negative stride: rows before the array'; Size: 72; Width: 5; Height: 3; Stride: -24;
     PerPixel: False; WholeBlock: False),
    (Name: 'negative stride, one row'; Size: 20; Width: 5; Height: 1; Stride: -24;
     PerPixel: True; WholeBlock: True),
    (Name: 'overlapping rows (stride 4)'; Size: 28; Width: 5; Height: 3; Stride: 4;
     PerPixel: True; WholeBlock: True),
    (Name: 'overlapping rows, one byte short'; Size: 27; Width: 5; Height: 3; Stride: 4;
     PerPixel: False; WholeBlock: False),
    (Name: 'width * 4 past Int32'; Size: 64; Width: 1 shl 30; Height: 1; Stride: 0;
     PerPixel: False; WholeBlock: False),
    (Name: 'height * stride past Int32'; Size: 64; Width: 1; Height: 1 shl 20; Stride: 1 shl 12;
     PerPixel: False; WholeBlock: False),
    (Name: 'largest Int32 sizes'; Size: 64; Width: High(Int32); Height: High(Int32); Stride: High(Int32);
     PerPixel: False; WholeBlock: False),
    (Name: 'most negative stride'; Size: 64; Width: 1; Height: 2; Stride: Low(Int32);
     PerPixel: False; WholeBlock: False));

var
  Failures: Integer = 0;

procedure Fail(const Text: AnsiString);
begin
  WriteLn('FAIL ', Text);
  Inc(Failures);
end;

function Pattern(Size: Int32): TBytes;
var
  I: Integer;
begin
  Result := nil;
  SetLength(Result, Size);
  for I := 0 to Size - 1 do
    Result[I] := Byte((I * 37 + 11) mod 256);
end;

function Same(const A, B: TBytes): Boolean;
var
  I: Integer;
begin
  Result := Length(A) = Length(B);
  if Result then
    for I := 0 to Length(A) - 1 do
      if A[I] <> B[I] then
        Exit(False);
end;

function Run(Which: Integer; var Image: TBytes; const L: TLayout): Int32;
begin
  case Which of
    0: Result := f_BrightContrast(Image, L.Width, L.Height, L.Stride, 10, 25);
    1: Result := f_Saturation(Image, L.Width, L.Height, L.Stride, -100);
    2: Result := f_HSVAdjust(Image, L.Width, L.Height, L.Stride, 120.0, 0.25, -0.125);
    3: Result := f_FastGaussFilter(Image, L.Width, L.Height, L.Stride, 1.5);
  else
    Result := f_USM(Image, L.Width, L.Height, L.Stride, 2, 150, 10);
  end;
end;

var
  Which, I, Taken, Refused: Integer;
  ExpectTaken: Boolean;
  Image: TBytes;
  Status: Int32;
  What: AnsiString;
  Fixed: array[0..71] of Byte;
begin
  Taken := 0;
  Refused := 0;
  for Which := 0 to High(ExportNames) do
    for I := 0 to High(Layouts) do
    begin
      if Which >= 3 then
        ExpectTaken := Layouts[I].WholeBlock
      else
        ExpectTaken := Layouts[I].PerPixel;
      What := ExportNames[Which] + ', ' + Layouts[I].Name;
      Image := Pattern(Layouts[I].Size);
      try
        Status := Run(Which, Image, Layouts[I]);
        if not ExpectTaken then
          Fail(What + ': taken, expected EArgumentException')
        else if Status <> 0 then
          Fail(What + ': result ' + IntToStr(Status))
        else
          Inc(Taken);
      except
        on E: EArgumentException do
          if ExpectTaken then
            Fail(What + ': refused: ' + E.Message)
          else if not Same(Image, Pattern(Layouts[I].Size)) then
            Fail(What + ': refused, but the array was changed')
          else
            Inc(Refused);
      end;
    end;

  { Taken at the edge, the call works on the whole array: the block that fits
    exactly is blurred into its last byte (255 in the padding). A static
    array is taken as well. }
  Image := Pattern(72);
  f_FastGaussFilter(Image, 5, 3, 24, 1.5);
  if Image[71] <> 255 then
    Fail('f_FastGaussFilter on exactly 72 bytes: the last byte is ' + IntToStr(Image[71]));
  Image := Pattern(68);
  f_Saturation(Image, 5, 3, 24, -100);
  if Same(Image, Pattern(68)) then
    Fail('f_Saturation on exactly 68 bytes changed nothing');
  FillChar(Fixed, SizeOf(Fixed), 7);
  try
    f_USM(Fixed, 5, 4, 24, 2, 150, 10);
    Fail('f_USM on a static array of 72 bytes as 4 rows of 24: taken');
  except
    on E: EArgumentException do
      Inc(Refused);
  end;

  WriteLn(Taken, ' calls taken, ', Refused, ' refused, ', Failures, ' failures');
  if Failures <> 0 then
    Halt(1);
end.
