using System;

namespace Microsoft.Extensions.Logging
{
    // The logging framework finds a provider's alias by this attribute's full
    // name. Its public definition is in Microsoft.Extensions.Logging, the
    // implementation package; declaring it here keeps this package on the
    // abstractions alone.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = false, Inherited = false)]
    internal sealed class ProviderAliasAttribute : Attribute
    {
        public ProviderAliasAttribute(string alias)
        {
            Alias = alias;
        }

        public string Alias { get; }
    }
}
