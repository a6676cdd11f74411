// Mervak.TraceLogger, compiled from the package's own source, against the
// Linux library on the stand-in: what a trace session receives. The test's
// .exe.config maps "MervakLogLib" and "mervak_standin" to the Linux
// libraries; nothing of that ships.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using Mervak;

internal static class TraceLoggerTest
{
    private const string MervakId = "{5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}";
    private static readonly string[] FieldNames = { "Always", "Exception", "Critical", "Info", "Debug" };
    private const uint Utf16String = 1;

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

    [DllImport("mervak_standin")]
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

    // One received event as one comparable line: level, field, in-type, the
    // value's UTF-8 bytes and the payload's bytes, in hex.
    private static string Line(uint level, string field, uint inType, byte[] value, byte[] payload)
    {
        return string.Format("level={0} {1}({2})=[{3}] payload=[{4}]", level, field, inType,
                             BitConverter.ToString(value), BitConverter.ToString(payload));
    }

    private static byte[] NulTerminated(IntPtr text)
    {
        var bytes = new List<byte>();
        for (int i = 0; Marshal.ReadByte(text, i) != 0; ++i) bytes.Add(Marshal.ReadByte(text, i));
        return bytes.ToArray();
    }

    private static List<string> Take(IntPtr session)
    {
        IntPtr events = MervakStandinTakeEvents(session);
        var lines = new List<string>();
        for (uint i = 0; i < MervakStandinEventCount(events); ++i)
        {
            var e = (NativeEvent)Marshal.PtrToStructure(MervakStandinEventAt(events, i), typeof(NativeEvent));
            if (e.DecodeError != IntPtr.Zero)
            {
                lines.Add("not decoded: " + Encoding.UTF8.GetString(NulTerminated(e.DecodeError)));
                continue;
            }
            string where = Encoding.UTF8.GetString(NulTerminated(e.ProviderName)) + "/" +
                           Encoding.UTF8.GetString(NulTerminated(e.EventName)) + " ";
            var payload = new byte[e.PayloadSize];
            Marshal.Copy(e.Payload, payload, 0, payload.Length);
            for (int f = 0; f < e.FieldCount; ++f)
            {
                var field = (NativeField)Marshal.PtrToStructure(
                    new IntPtr(e.Fields.ToInt64() + f * Marshal.SizeOf(typeof(NativeField))), typeof(NativeField));
                lines.Add(where + Line(e.Level, Encoding.UTF8.GetString(NulTerminated(field.Name)), field.InType,
                                       NulTerminated(field.Value), payload));
            }
        }
        MervakStandinFreeEvents(events);
        return lines;
    }

    // The message's UTF-16 code units and their NUL, little-endian, built by
    // hand: Encoding.Unicode would replace unpaired surrogates.
    private static byte[] CodeUnits(string text)
    {
        var bytes = new List<byte>();
        foreach (char unit in text + "\0")
        {
            bytes.Add((byte)unit);
            bytes.Add((byte)(unit >> 8));
        }
        return bytes.ToArray();
    }

    private static string Expected(LogType logType, byte[] shown, string message)
    {
        return "Mervak/Mervak " + Line((uint)logType, FieldNames[(int)logType], Utf16String, shown, CodeUnits(message));
    }

    private static int passed, failed;

    private static void Check(string name, Action write, List<string> expected)
    {
        IntPtr session = MervakStandinStartSession(MervakId, 3, 0, 0);
        if (session == IntPtr.Zero) throw new InvalidOperationException("the stand-in refused the session");
        write();
        List<string> received = Take(session);
        MervakStandinStopSession(session);
        if (string.Join("\n", received) == string.Join("\n", expected))
        {
            ++passed;
            Console.WriteLine("ok - " + name);
            return;
        }
        ++failed;
        Console.WriteLine("FAIL - " + name + "\n  expected:\n    " + string.Join("\n    ", expected) +
                          "\n  received:\n    " + string.Join("\n    ", received));
    }

    private static int Main()
    {
        var everyType = new List<string>();
        for (int type = 0; type <= 3; ++type)  // Debug is above the session's level of 3
            everyType.Add(Expected((LogType)type, Encoding.UTF8.GetBytes("type " + type), "type " + type));
        Check("every log type at session level 3", () => {
            for (int type = 0; type <= 4; ++type) TraceLogger.Write("type " + type, (LogType)type);
        }, everyType);

        Check("null writes an empty message", () => TraceLogger.Write(null, LogType.Info),
              new List<string> { Expected(LogType.Info, new byte[0], "") });

        const string nonBmp = "na\u00EFve \U0001F600 \U0001D11E";
        Check("a non-BMP string goes as its surrogate pairs", () => TraceLogger.Write(nonBmp, LogType.Critical),
              new List<string> { Expected(LogType.Critical, Encoding.UTF8.GetBytes(nonBmp), nonBmp) });

        const string lone = "a\uD800b\uDFFF";
        Check("lone surrogates reach the session unchanged; the consumer shows U+FFFD",
              () => TraceLogger.Write(lone, LogType.Always),
              new List<string> { Expected(LogType.Always, new byte[] { 0x61, 0xEF, 0xBF, 0xBD, 0x62, 0xEF, 0xBF, 0xBD },
                                          lone) });

        Check("other values write nothing", () => {
            TraceLogger.Write("five", (LogType)5);
            TraceLogger.Write("minus one", (LogType)(-1));
        }, new List<string>());

        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }
}
