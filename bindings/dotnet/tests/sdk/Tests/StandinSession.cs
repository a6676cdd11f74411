#nullable enable
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

// Also compiled into PowerShell by its test (Add-Type): the BCL alone.
namespace Mervak.Tests;

// One event a session received, as its one field: the level, the field's
// name, its value as the consumer decodes it (U+FFFD for an unpaired
// surrogate) and the payload's bytes as written, in hex.
public sealed record Received(uint Level, string Field, string Value, string Payload);

// A session of the stand-in trace facility (standin_sessions.h) that enables
// the provider "Mervak" at a level while it is open.
public sealed class StandinSession : IDisposable
{
    private const string MervakId = "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B";
    private readonly IntPtr handle;

    public StandinSession(byte level)
    {
        handle = MervakStandinStartSession(MervakId, level, 0, 0);
        if (handle == IntPtr.Zero)
        {
            throw new InvalidOperationException("the stand-in refused the session");
        }
    }

    public void Dispose() => MervakStandinStopSession(handle);

    // The fields names the log types, as the library's catalogue does.
    public static string FieldOf(LogType logType) => logType.ToString();

    // A message's UTF-16 code units and their NUL, little-endian, as the
    // payload holds them; built by hand, since an encoder would replace
    // unpaired surrogates.
    public static string CodeUnits(string text)
    {
        var bytes = new List<byte>();
        foreach (char unit in text + "\0")
        {
            bytes.Add((byte)unit);
            bytes.Add((byte)(unit >> 8));
        }
        return Convert.ToHexString(bytes.ToArray());
    }

    public static Received Expected(LogType logType, string message, string? shown = null) =>
        new((uint)logType, FieldOf(logType), shown ?? message, CodeUnits(message));

    public List<Received> Take()
    {
        IntPtr events = MervakStandinTakeEvents(handle);
        try
        {
            var taken = new List<Received>();
            for (uint i = 0; i < MervakStandinEventCount(events); ++i)
            {
                var e = Marshal.PtrToStructure<NativeEvent>(MervakStandinEventAt(events, i));
                if (e.DecodeError != IntPtr.Zero)
                {
                    throw new InvalidOperationException("an event did not decode: " + Marshal.PtrToStringUTF8(e.DecodeError));
                }
                var field = Marshal.PtrToStructure<NativeField>(e.Fields);
                // One event "Mervak" of the provider "Mervak", with one UTF-16 string field.
                if (Marshal.PtrToStringUTF8(e.ProviderName) != "Mervak" || Marshal.PtrToStringUTF8(e.EventName) != "Mervak" ||
                    e.FieldCount != 1 || field.InType != 1)
                {
                    throw new InvalidOperationException("not an event of the provider Mervak's catalogue");
                }
                var payload = new byte[e.PayloadSize];
                Marshal.Copy(e.Payload, payload, 0, payload.Length);
                taken.Add(new Received(e.Level, Marshal.PtrToStringUTF8(field.Name)!, Marshal.PtrToStringUTF8(field.Value)!,
                                       Convert.ToHexString(payload)));
            }
            return taken;
        }
        finally
        {
            MervakStandinFreeEvents(events);
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    private struct NativeField
    {
        public IntPtr Name;
        public uint InType;
        public uint Decoded;
        public IntPtr Value;
    }

    [StructLayout(LayoutKind.Sequential)]
    private struct NativeEvent
    {
        public IntPtr DecodeError;
        public IntPtr ProviderName;
        public IntPtr EventName;
        public uint Level;
        public uint FieldCount;
        public IntPtr Fields;
        public IntPtr Payload;
        public uint PayloadSize;
    }

    [DllImport("mervak_standin", CharSet = CharSet.Ansi)]
    private static extern IntPtr MervakStandinStartSession(string providerId, byte level, ulong matchAny, ulong matchAll);
    [DllImport("mervak_standin")]
    private static extern void MervakStandinStopSession(IntPtr session);
    [DllImport("mervak_standin")]
    private static extern IntPtr MervakStandinTakeEvents(IntPtr session);
    [DllImport("mervak_standin")]
    private static extern uint MervakStandinEventCount(IntPtr events);
    [DllImport("mervak_standin")]
    private static extern IntPtr MervakStandinEventAt(IntPtr events, uint index);
    [DllImport("mervak_standin")]
    private static extern void MervakStandinFreeEvents(IntPtr events);
}
